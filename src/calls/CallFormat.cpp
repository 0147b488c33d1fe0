/*
 * Turns a format's name into its CallFormat by exact match, so "CSV" gives nothing.
 */
#include "calls/CallFormat.h"

namespace tonalog {

std::optional<CallFormat> parseCallFormat(std::string_view name) {
  if (name == "dat") return CallFormat::Dat;
  if (name == "csv") return CallFormat::Csv;
  if (name == "jsonl") return CallFormat::Jsonl;
  return std::nullopt;
}

}  // namespace tonalog
