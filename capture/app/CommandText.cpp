/*
 * Builds two texts for the capture document: a suggested name for a save and the argument vector
 * of a command run on a picture. Neither function keeps state or touches the disk. The command is
 * split first and the file name put in afterwards, so blanks or quotes in the file name never
 * break it into several arguments.
 */
#include "app/CommandText.h"

#include <cstdio>

#include "errors/_w32_error.h"

namespace dravik {

std::string DefaultSaveName(const std::string& savedTitle, const std::string& lastSaved, const std::string& extension,
                            int month, int day) {
    // The title comes back as it stands, with nothing appended.
    if (!savedTitle.empty()) return savedTitle;
    char buffer[32];
    if (!lastSaved.empty()) {
        std::string name = lastSaved.substr(0, lastSaved.find('.'));
        // At most three digits from the end; the first character is never taken.
        std::size_t end = name.size();
        // "IMG1234.jpg" has the stem "IMG1234", of which "234" is counted up and "IMG1" kept, so
        // the result starts with "IMG1235"; a counter of 999 grows to four digits, as %03d sets
        // only a minimum width.
        std::size_t start = end;
        while (start > 1 && end - start < 3 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
        const int counter = (start < end ? std::stoi(name.substr(start, end - start)) : 0) + 1;
        std::snprintf(buffer, sizeof buffer, "%03d", counter);
        return name.substr(0, start) + buffer + extension;
    }
    std::snprintf(buffer, sizeof buffer, "S%02d%02d%03d", month, day, 0);
    return buffer + extension;
}

std::vector<std::string> CommandArguments(const std::string& commandTemplate, const std::string& file) {
    std::vector<std::string> words;
    std::string current;
    bool inWord = false, quoted = false;
    for (char c : commandTemplate) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone starts a word, so an empty pair "" gives an empty argument instead of
            // vanishing.
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(current);
    // Counted in the words as they will run (quotes dropped).
    std::size_t placeholders = 0;
    for (const std::string& word : words)
        for (std::size_t at = word.find("%s"); at != std::string::npos; at = word.find("%s", at + 2)) ++placeholders;
    if (placeholders > 1) throw _w32_error(W32_ERROR_INVALID_PARAMETER, "There can be only one %s in the command line.");
    // No program named: the picture itself is never started.
    if (words.empty() || words.front().find("%s") != std::string::npos) throw _w32_error(W32_ERROR_INVALID_PARAMETER, "There is no program in the command line.");
    bool placed = false;
    for (std::string& word : words) {
        const std::size_t at = word.find("%s");
        if (at != std::string::npos) {
            word.replace(at, 2, file);
            placed = true;
        }
    }
    if (!placed) words.push_back(file);
    // Reached by a template that starts with an empty pair of quotes: its first word exists but
    // names nothing.
    if (words.front().empty()) throw _w32_error(W32_ERROR_INVALID_PARAMETER, commandTemplate);
    return words;
}

}  // namespace dravik
