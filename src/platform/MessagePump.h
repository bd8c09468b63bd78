#pragma once

namespace nuv {

// A wait during which the GUI thread keeps handling its events, so handlers may run nested
// inside the caller's wait.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void Pump(int milliseconds) = 0;
};

// Runs a nested Qt event loop for the given time; returns at once for 0 or less.
class EventLoopPump final : public MessagePump {
public:
    void Pump(int milliseconds) override;
};

}  // namespace nuv
