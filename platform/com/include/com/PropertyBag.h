#pragma once
// Named values of a control's stored form (see IContainedControl): names are compared
// without regard to case and kept in the case first written.

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "automation/Variant.h"

namespace zel {

class PropertyBag {
public:
    void Write(std::string_view name, const Variant& value) { values_[std::string(name)] = value; }

    // The value stored under the name, or nothing.
    std::optional<Variant> Read(std::string_view name) const
    {
        auto it = values_.find(std::string(name));
        if (it == values_.end())
            return std::nullopt;
        return it->second;
    }

    bool empty() const { return values_.empty(); }
    std::size_t size() const { return values_.size(); }

private:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
            });
        }
    };
    std::map<std::string, Variant, NoCase> values_;
};

}  // namespace zel
