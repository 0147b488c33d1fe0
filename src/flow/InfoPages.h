// The five pages that open every run: what the program does, the terms for
// passing it on, the disclaimer with its Y/N acceptance, a survey request,
// and the offer of the decoder card with the maker's addresses. Only the
// acceptance can change the course of the run: "N" or "n" ends it at once.
#pragma once

#include <cstdint>
#include <string>

#include "console/KeyboardInput.h"
#include "console/ScreenWriter.h"

namespace tonalog {

enum class Acceptance : std::uint8_t { Accepted, Declined };

namespace InfoPages {

// The maker's values shown on the pages.
inline constexpr const char* kEmail = "tonalog@quillmarsh.example";
inline constexpr const char* kStreet = "1207 Heron Mill Road";
inline constexpr const char* kTown = "Tarnwick, ZZ 00000";
inline constexpr const char* kProgramFile = "TONALOG.EXE";
inline constexpr const char* kScannerPicture = "SCAN.GIF";
inline constexpr const char* kLinePicture = "LINE.GIF";
inline constexpr const char* kPartsList = "PARTS.TXT";
inline constexpr const char* kSchematicNotes = "NOTES.TXT";

// Shows the pages in order; Declined as soon as the user types N or n.
// Shows the five pages in order; Declined when the user answers N at the terms.
Acceptance run(ScreenWriter& screen, KeyboardInput& keyboard);

}  // namespace InfoPages

}  // namespace tonalog
