#include "TraceCapture.h"

#include <sstream>

TraceCapture::TraceCapture()
    : path_(dir_.Join("trace.log")), env_("QRVSYS_TRACE_FILE", dir_.Join("trace.log")) {}

std::vector<std::string> TraceCapture::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path_));
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> TraceCapture::Messages(const std::string& level) const {
  std::vector<std::string> out;
  const std::string marker = " " + level + ": ";
  for (const std::string& line : Lines()) {
    std::size_t at = line.find(marker);
    if (at != std::string::npos) {
      out.push_back(line.substr(at + marker.size()));
    }
  }
  return out;
}

bool TraceCapture::Contains(const std::string& text) const {
  return ReadFile(path_).find(text) != std::string::npos;
}
