// Faults of the machine itself, as the kernel answers them, without root:
// run_with_syscall_error runs `work` on a thread of its own on which every
// call of the system call `number` fails with `error` (a seccomp filter,
// which holds for that thread alone and ends with it). So a test meets a
// congested interface (sendto: ENOBUFS), a network gone (ENETUNREACH,
// ENETDOWN) or a firewall (EPERM) through the real platform layer:
//   test::run_with_syscall_error(SYS_sendto, ENOBUFS, [&] { socket.pump(); });
// Answers false (and runs nothing) where the system refuses the filter.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kvr::test {

// From now on every call of the system call `number` on this thread (and on
// the threads and programs it starts) fails with `error`; false where the
// system refuses the filter.
inline bool fail_syscall_from_now_on(long number, int error) {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // No new privileges: what lets a process without root filter itself.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

inline bool run_with_syscall_error(long number, int error, const std::function<void()>& work) {
    bool installed = false;
    std::exception_ptr thrown;
    std::thread thread([&] {
        if (!fail_syscall_from_now_on(number, error)) return;
        installed = true;
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    thread.join();
    if (thrown) std::rethrow_exception(thrown);
    return installed;
}

}  // namespace kvr::test
