#pragma once
// PROVISIONAL reduced copy of the automation layer's error record, removed when it lands.

#include <cstdint>
#include <exception>
#include <string>

namespace zel {

class ErrorRecord : public std::exception {
public:
    ErrorRecord() = default;
    explicit ErrorRecord(std::int32_t number, std::string source = {}, std::string description = {})
        : number_(number), source_(std::move(source)), description_(std::move(description))
    {
    }
    std::int32_t number() const { return number_; }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::int32_t number_ = 0;
    std::string source_;
    std::string description_;
};

}  // namespace zel
