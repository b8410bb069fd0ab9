// worker_thread.h -- a thread object in the manner of a framework thread class: created
// suspended, started once, asked to terminate, waited for. Built on std::thread.
#pragma once

#include <atomic>
#include <thread>

// A derived class puts its thread body in Execute and checks Terminated() often enough that a
// terminate request takes effect soon. The owner ends the thread (Terminate, then WaitFor) before
// it deletes the object: a derived part must not be torn down under a running body.
class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs Execute on a new thread. Call once.
    void Start();
    // Asks the body to end; does not wait.
    void Terminate();
    bool Terminated() const;
    // Blocks until the body has returned; returns at once if the thread never started.
    void WaitFor();

protected:
    virtual void Execute() = 0;

private:
    void Run();

    std::thread thread;
    std::atomic<bool> terminateRequested{false};
};
