/*
 * Turns the record of one camera operation into text, either its SCSI commands as a spaced
 * sequence or a one-line JSON object that embeds that sequence.
 */
#include "ExchangeRecord.h"

#include <cstdio>

namespace korvath::sim {

namespace {

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string List(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        out += Quote(items[i]);
    }
    return out + "]";
}

}  // namespace

std::string ExchangeRecord::CdbSequence() const
{
    std::string text;
    for (const std::string& c : cdbs) {
        if (!text.empty())
            text += ' ';
        text += c;
    }
    return text;
}

// The words list is left out of the JSON.
std::string ExchangeRecord::ToJson() const
{
    return "{\"op\":" + Quote(op) + ",\"number\":" + std::to_string(number) + ",\"value\":" + std::to_string(value) +
           ",\"length\":" + std::to_string(length) + ",\"blocks\":" + std::to_string(blocks) +
           ",\"answers\":" + List(answers) + ",\"cdbs\":" + Quote(CdbSequence()) + ",\"faults\":" + List(faults) +
           ",\"violations\":" + List(violations) + ",\"complete\":" + (complete ? "true" : "false") + "}";
}

}  // namespace korvath::sim
