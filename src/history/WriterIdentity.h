#pragma once
// Who writes a running run, told apart well enough that a later open can say
// whether that process still lives: a pid alone may be reused after the
// writer died, and counts from zero again after a reboot.
#include <cstdint>
#include <string>

namespace rongfan::history {

struct WriterIdentity {
    std::int64_t pid = 0;
    std::int64_t startTicks = 0;  // the process's start time, clock ticks since boot (/proc/<pid>/stat)
    std::string bootId;           // /proc/sys/kernel/random/boot_id

    bool operator==(const WriterIdentity&) const = default;
};

// The calling process, read afresh on every call (a forked child is another writer).
WriterIdentity CurrentWriterIdentity();

// Whether the process `writer` names is still running: same boot, the pid
// present, not a zombie, and started at the same tick.
bool WriterIsAlive(const WriterIdentity& writer);

}  // namespace rongfan::history
