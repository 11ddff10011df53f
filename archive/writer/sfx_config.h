// SPDX-License-Identifier: GPL-3.0-or-later
// TSFXConfig: the settings a self-extracting archive passes to its stub, and
// CreateHeader, which packs them into the "MPU" header that is appended to
// the stub (layout in sfx/sfx_header.h, the stub's reading side).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace archive::writer {

enum TSFXOverwriteMode { omPrompt = 0, omAlways = 1, omNever = 2 };

class TSFXConfig {
public:
    bool UserCanDisableCmdLine = false;
    bool UserCanChooseFiles = false;
    bool UserCanChangeOverwrite = false;
    bool AutoExtract = false;
    TSFXOverwriteMode OverwriteMode = omAlways;
    // Texts in UTF-8; the header stores them in Windows-1252 (characters
    // outside it become "?").
    std::string Caption = "DADEve Self Extracting Archive";
    std::string DefaultPath;
    std::string CmdLine;
    std::string InfoText;
    std::string InfoTitle;

    // (Re)builds the header from the current properties.
    void CreateHeader();
    [[nodiscard]] const std::uint8_t* theHeader() const { return m_header.empty() ? nullptr : m_header.data(); }
    [[nodiscard]] std::uint16_t HeaderLen() const { return static_cast<std::uint16_t>(m_header.size()); }

private:
    std::vector<std::uint8_t> m_header;
};

} // namespace archive::writer
