// SPDX-License-Identifier: GPL-3.0-or-later
// Every option of kastello-zip, one row each: the argument parser takes
// options from this table only, and a test compares it with the options the
// help text names, so the two cannot drift apart.
#pragma once

#include <string_view>

namespace cli {

struct OptionRow {
    std::string_view name;     // "-T", "--passwort-datei"
    bool takesValue;           // the next argument (or "--name=value") is its value
    std::string_view commands; // the command words that know it, separated by spaces
};

inline constexpr std::string_view kWriteCommands = "a u f r";

inline constexpr OptionRow kOptions[] = {
    {"-q", false, "t x a u f r d fix c sfx unsfx"},
    {"-p", false, "l t x a u f r fix"},
    {"--format", true, "l"},
    {"--passwort-datei", true, "l t x a u f r fix"},
    {"-T", true, "t x a u f r"},
    {"-d", true, "x"},
    {"-o", true, "x sfx unsfx"},
    {"--max-faktor", true, "x"},
    {"--namen-ersetzen", false, "x"},
    {"--besitzer", false, "x"},
    {"-0", false, "a u f r"},
    {"-1", false, "a u f r"},
    {"-2", false, "a u f r"},
    {"-3", false, "a u f r"},
    {"-4", false, "a u f r"},
    {"-5", false, "a u f r"},
    {"-6", false, "a u f r"},
    {"-7", false, "a u f r"},
    {"-8", false, "a u f r"},
    {"-9", false, "a u f r"},
    {"-j", false, "a u f r"},
    {"--links", false, "a u f r"},
    {"-x", true, "a u f r"},
    {"-i", true, "a u f r"},
    {"-n", true, "a u f r"},
    {"-z", true, "a u f r"},
    {"-@", false, "a u f r"},
    {"--aes", true, "a u f r"},
    {"-s", true, "a"},
};

// Whether the space-separated list of command words holds command.
constexpr bool listsCommand(std::string_view commands, std::string_view command)
{
    while (!commands.empty()) {
        const std::size_t space = commands.find(' ');
        if (commands.substr(0, space) == command) {
            return true;
        }
        if (space == std::string_view::npos) {
            break;
        }
        commands.remove_prefix(space + 1);
    }
    return false;
}

} // namespace cli
