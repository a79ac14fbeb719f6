/*
 * Runs the TCP side of the simulated programmer. Start opens the device model, then the listener,
 * and the accept thread gives each connection a thread running Serve. Stop raises stopping_, ends
 * the accept thread first so that no connection can be added, then shuts down and joins the rest.
 * The connection list, the counters and the stop signal each have a mutex of their own. running_
 * and listener_ have none, so Start and Stop must not run at the same time.
 */
#include "server.h"

#include <cstring>

namespace vardex::sim {

namespace net = vardex::net;

namespace {

constexpr long long kAcceptPollMs = 50;  // how quickly the listener notices Stop()
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(10);
// Connections the kernel completes before the accept loop takes them. A full
// queue drops the next SYN and costs that client a 1 s retransmission; clients
// that open and close in a tight loop, or gang runs, can outpace the loop's
// thread start for a while.
constexpr int kListenBacklog = 1024;

}  // namespace

Server::Server(Options options) : options_(std::move(options)) {
    // With refused options model_ stays null; OpenModel runs the same check again before it
    // touches the pointer.
    if (CheckOptions(options_).empty()) model_ = std::make_unique<DeviceModel>(options_);
}

Server::~Server() { Stop(); }

bool Server::Start(std::string *error) { return OpenModel(error) && StartListening(error); }

bool Server::OpenModel(std::string *error) {
    if (const std::string why = CheckOptions(options_); !why.empty()) {
        *error = why;
        return false;
    }
    // Opened at most once, so a Start after a Stop, or another listen address, goes on with the
    // same model.
    if (!model_open_) model_open_ = model_->Open(error);
    return model_open_;
}

bool Server::StartListening(std::string *error) {
    if (running_) {
        *error = "already running";
        return false;
    }
    listener_ = net::Listen(options_.listen, options_.port, kListenBacklog);
    if (listener_ == net::kInvalidSocket) {
        *error = "cannot listen on " + options_.listen + ":" + std::to_string(options_.port) + ": " +
                 std::strerror(net::LastError());
        return false;
    }
    // Reset before the thread starts, else the loop would end at once after an earlier Stop().
    stopping_ = false;
    running_ = true;
    accept_thread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void Server::Stop() {
    if (!running_) return;
    {
        // Under the mutex, the flag cannot change between a Pause() testing it and going to sleep,
        // which would lose the wake-up.
        std::lock_guard<std::mutex> lock(stop_mutex_);
        stopping_ = true;
    }
    stop_signal_.notify_all();
    net::Shutdown(listener_);  // wakes the accept wait at once on Linux; else the poll ends it
    // Joined before the listener is closed, because the loop still uses the descriptor.
    accept_thread_.join();
    net::Close(listener_);
    listener_ = net::kInvalidSocket;
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(connections_mutex_);
        connections.swap(connections_);
    }
    // All sockets are shut down before the first join, so the connections wind down side by side.
    // Each is closed only once its thread is done with it.
    for (auto &c : connections) net::Shutdown(c->socket);  // wakes a blocked receive or send
    for (auto &c : connections) {
        c->thread.join();
        net::Close(c->socket);
    }
    running_ = false;
}

void Server::AcceptLoop() {
    while (!stopping_) {
        const int ready = net::WaitReadable(listener_, kAcceptPollMs);
        // Runs on every pass, also when the poll times out, so finished connections are cleaned up
        // without a new client arriving.
        ReapFinished();
        if (ready != 1 || stopping_) continue;
        const net::Socket socket = net::Accept(listener_, 0);
        if (socket == net::kInvalidSocket) {
            Pause(kAcceptRetryPause);  // e.g. out of descriptors: do not spin
            continue;
        }
        net::SetNoDelay(socket, true);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // Stays valid after the move below: the Connection lives on the heap and only its pointer
        // goes into the list.
        Connection &c = *connection;
        std::lock_guard<std::mutex> lock(connections_mutex_);
        connections_.push_back(std::move(connection));
        c.thread = std::thread([this, &c] { Serve(c); });
    }
}

void Server::ReapFinished() {
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(connections_mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock, so a thread that is slow to end does not hold up the list.
    for (auto &c : done) {
        c->thread.join();
        net::Close(c->socket);
    }
}

bool Server::Pause(std::chrono::steady_clock::duration duration) {
    std::unique_lock<std::mutex> lock(stop_mutex_);
    // The predicate guards against spurious wake-ups and returns at once when the stop came
    // earlier.
    if (duration.count() > 0) stop_signal_.wait_for(lock, duration, [this] { return stopping_.load(); });
    return !stopping_;
}

void Server::CountServed(std::uint16_t command) {
    std::lock_guard<std::mutex> lock(counters_mutex_);
    ++served_[command];
}

std::map<std::uint16_t, std::uint64_t> Server::frames_served() const {
    std::lock_guard<std::mutex> lock(counters_mutex_);
    return served_;
}

std::unique_ptr<Server> StartOnFirstFreeAddress(Options options, std::string *error) {
    auto server = std::make_unique<Server>(std::move(options));
    if (!server->OpenModel(error)) return nullptr;
    for (int b = 0; b < 256; ++b) {
        for (int c = 1; c < 255; ++c) {
            server->options_.listen = "127.0." + std::to_string(b) + "." + std::to_string(c);
            if (server->StartListening(error)) return server;
        }
    }
    *error = "no free loopback address for port " + std::to_string(server->options_.port);
    return nullptr;
}

}  // namespace vardex::sim
