// A waiter that records each delay the sender asks for and goes on at once.
#pragma once

#include "uplink/sids_sender.h"

#include <QTimer>

#include <functional>
#include <vector>

namespace orvanta::test {

class RecordedWaits final : public SidsWaiter {
public:
    void start(milliseconds delay, std::function<void()> then) override {
        delays.push_back(delay);
        if (beforeGoingOn) {
            beforeGoingOn(delays.size());
        }
        const int ticket = ++ticket_;
        QTimer::singleShot(0, [this, ticket, then = std::move(then)] {
            if (ticket == ticket_) {
                then();
            }
        });
    }
    void cancel() override { ++ticket_; }

    std::vector<milliseconds> delays;
    // Called with the number of waits so far, before the sender goes on.
    std::function<void(std::size_t)> beforeGoingOn;

private:
    int ticket_ = 0;
};

} // namespace orvanta::test
