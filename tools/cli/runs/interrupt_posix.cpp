/*
 * Blocks SIGINT and SIGTERM in the calling thread, then starts a detached thread that waits for
 * one of them and hands over to StopInterrupted.
 */
#include "interrupt.h"

#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

// SIGINT and SIGTERM, taken by a thread of their own.
namespace vardex::cli {

namespace {

void Write(const char *text) {
    std::size_t length = std::char_traits<char>::length(text);
    // write may take only part of the text, so the loop goes on with the rest and gives up on an
    // error.
    while (length > 0) {
        ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void WaitForSignal(sigset_t signals) {
    int signal = 0;
    if (::sigwait(&signals, &signal) != 0) return;
    StopInterrupted(128 + signal, Write);
}

}  // namespace

void HandleInterrupts() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the thread starts: sigwait needs the signals blocked, and the new thread
    // inherits this mask.
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
    std::thread(WaitForSignal, signals).detach();
}

}  // namespace vardex::cli
