// The simulated programmer on a TCP listener: a thread per connection, every
// frame handled under one model lock, and a clean stop that joins everything.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_model.h"
#include "faults.h"
#include "options.h"
#include "runtime/platform/net.h"

namespace vardex::sim {

class DelayedReplies;

class Server {
public:
    explicit Server(Options options);
    ~Server();  // Stop()
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Opens the flash file and store, then listens on options.listen:port.
    bool Start(std::string *error);
    // Closes the listener and every connection, joins all threads. Idempotent.
    void Stop();

    const std::string &address() const { return options_.listen; }
    std::uint16_t port() const { return options_.port; }
    const Options &options() const { return options_; }
    // Frames answered, by request command code (injected replies included).
    std::map<std::uint16_t, std::uint64_t> frames_served() const;

    // Direct access; take the lock with WithModel while the server runs. Only for
    // options that CheckOptions accepts (else there is no model).
    DeviceModel &model() { return *model_; }
    template <class F>
    auto WithModel(F f) {
        std::lock_guard<std::mutex> lock(model_mutex_);
        return f(*model_);
    }

private:
    friend std::unique_ptr<Server> StartOnFirstFreeAddress(Options options, std::string *error);

    struct Connection {
        vardex::net::Socket socket = vardex::net::kInvalidSocket;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    bool OpenModel(std::string *error);
    bool StartListening(std::string *error);
    void AcceptLoop();
    void ReapFinished();
    // connection.cpp: one connection's frames.
    void Serve(Connection &connection);
    bool ServeFrame(const std::uint8_t *frame, std::size_t length, long long number,
                    std::chrono::steady_clock::time_point arrived, Session &session, const FaultPlan &plan,
                    DelayedReplies &replies);
    // Replies back to back: each on its own with --split, else in one send.
    bool SendReplies(vardex::net::Socket socket, const std::vector<std::vector<std::uint8_t>> &frames);
    bool SendReply(vardex::net::Socket socket, const std::vector<std::uint8_t> &frame);
    // Waits unless the server stops meanwhile; false when it stops.
    bool Pause(std::chrono::steady_clock::duration duration);
    void CountServed(std::uint16_t command);

    Options options_;
    std::unique_ptr<DeviceModel> model_;
    std::mutex model_mutex_;
    bool model_open_ = false;
    bool running_ = false;

    vardex::net::Socket listener_ = vardex::net::kInvalidSocket;
    std::thread accept_thread_;
    std::mutex connections_mutex_;
    std::list<std::unique_ptr<Connection>> connections_;

    std::atomic<bool> stopping_{false};
    std::mutex stop_mutex_;
    std::condition_variable stop_signal_;

    mutable std::mutex counters_mutex_;
    std::map<std::uint16_t, std::uint64_t> served_;
};

// Starts on the first free address from 127.0.0.1 up (127.0.0.1, .2, ...);
// null with *error when none is free or the options cannot be served.
std::unique_ptr<Server> StartOnFirstFreeAddress(Options options, std::string *error);

}  // namespace vardex::sim
