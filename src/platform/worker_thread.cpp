// worker_thread.cpp -- the suspended-start thread class behind every reader thread.
#include "platform/worker_thread.h"

#include <cstdio>
#include <exception>

WorkerThread::~WorkerThread()
{
    // Last resort only: a well-behaved owner has already waited for the body.
    Terminate();
    WaitFor();
}

void WorkerThread::Start()
{
    thread = std::thread(&WorkerThread::Run, this);
}

void WorkerThread::Terminate()
{
    terminateRequested.store(true);
}

bool WorkerThread::Terminated() const
{
    return terminateRequested.load();
}

void WorkerThread::WaitFor()
{
    if (thread.joinable())
        thread.join();
}

void WorkerThread::Run()
{
    // An error that escapes a thread body must not take the whole program down.
    try {
        Execute();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        std::fflush(stderr);
    } catch (...) {
        std::fprintf(stderr, "Error: unknown error in a worker thread\n");
        std::fflush(stderr);
    }
}
