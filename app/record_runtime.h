// File: app/record_runtime.h
//
// The slot through which the OPC client layer hangs its run-time connection state (interface
// pointers, cookies, notification objects) on a server or group record without the project
// model knowing its shape. The record owns the state and destroys it with itself, after the
// server connector has torn the connection down.
#pragma once

namespace torvik::app {

class RecordRuntime {
public:
    virtual ~RecordRuntime() = default;
};

}  // namespace torvik::app
