/* tsan_real_fork.c -- preloaded into the ThreadSanitizer test run: starts the children that Qt's
 * QProcess starts with a vfork-style clone (CLONE_VM | CLONE_VFORK) by a real fork instead.
 *
 * Why: Qt 6.4 starts every child with glibc's clone(CLONE_VM | CLONE_VFORK | CLONE_PIDFD).
 * ThreadSanitizer intercepts clone() and runs its fork bookkeeping inside the child, but with
 * CLONE_VM that child shares the parent's memory and, without CLONE_SETTLS, its thread state: the
 * parent process is marked as "after a multi-threaded fork" (its next thread creation dies unless
 * die_after_fork=0), and the thread that started the child ignores its own memory accesses and
 * synchronisation from then on. Reports after that are wrong both ways: real races between that
 * thread and others are missed, and accesses under one mutex can be reported as races. A real
 * fork goes through ThreadSanitizer's supported fork path and leaves the parent's state alone.
 *
 * The child still runs Qt's child function, then execs or exits as before; the parent gets the
 * pid and, when asked for with CLONE_PIDFD, a pidfd for it, as clone would have given. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*clone_fn)(int (*)(void *), void *, int, void *, ...);

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t *parent_tid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *child_tid = va_arg(rest, pid_t *);
    va_end(rest);

    if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(arg));
        if (pid > 0 && (flags & CLONE_PIDFD))
            *parent_tid = (pid_t)syscall(SYS_pidfd_open, pid, 0);
        return pid;
    }
    clone_fn next = (clone_fn)dlsym(RTLD_NEXT, "clone");
    return next(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
