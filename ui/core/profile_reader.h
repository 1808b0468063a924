// File: ui/core/profile_reader.h
//
// The part of the settings profile that the event log core reads.
#pragma once

#include <string>
#include <string_view>

namespace torvik::ui {

class IProfileReader {
public:
    virtual ~IProfileReader() = default;
    virtual std::wstring GetString(std::wstring_view section, std::wstring_view key,
                                   std::wstring_view defaultValue) const = 0;
    virtual int GetInt(std::wstring_view section, std::wstring_view key,
                       int defaultValue) const = 0;
};

}  // namespace torvik::ui
