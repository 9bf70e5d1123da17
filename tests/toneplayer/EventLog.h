// An ordered log of what the fakes were asked to do, shared by the sound and timer fakes
// so that one sequence shows buffers and delays in the order they happened.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pitchlet::testing {

class EventLog {
public:
    struct Entry {
        std::string text;
        std::thread::id thread;
    };

    void Add(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (enabled_) entries_.push_back({std::move(text), std::this_thread::get_id()});
    }
    // Stress runs and benchmarks make millions of calls; they keep no log.
    void SetEnabled(bool enabled) {
        std::lock_guard<std::mutex> lock(mutex_);
        enabled_ = enabled;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> texts;
        for (const Entry &entry : entries_) texts.push_back(entry.text);
        return texts;
    }
    std::vector<Entry> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool enabled_ = true;
};

}  // namespace pitchlet::testing
