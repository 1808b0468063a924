// File: app/message_pump.h
//
// What the document needs of the user-interface thread's message loop while it waits for a
// connection request: dispatch at most one pending message, waiting no longer than a bound.
#pragma once

#include <chrono>

namespace torvik::app {

class IMessagePump {
public:
    virtual ~IMessagePump() = default;
    // Waits up to `timeout` for a message or due timer and dispatches at most one. Loop
    // thread only.
    virtual void PumpOne(std::chrono::milliseconds timeout) = 0;
};

}  // namespace torvik::app
