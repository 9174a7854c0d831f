#include "RecordBuilder.h"

RecordBuilder::RecordBuilder() {
  std::memset(&record_, 0, sizeof record_);
  record_.status = QRVSYS_REPORT_STATUS_AWAITING_DECISION;
}
RecordBuilder& RecordBuilder::Detailed(bool on) {
  record_.detailed = on ? 1 : 0;
  return *this;
}
RecordBuilder& RecordBuilder::Crash(bool on) {
  record_.crash = on ? 1 : 0;
  return *this;
}
RecordBuilder& RecordBuilder::Status(std::uint32_t status) {
  record_.status = status;
  return *this;
}
RecordBuilder& RecordBuilder::Uuid(const std::string& text) {
  SetField(record_.uuid, text);
  return *this;
}
RecordBuilder& RecordBuilder::ReportPath(const std::string& text) {
  SetField(record_.reportPath, text);
  return *this;
}
RecordBuilder& RecordBuilder::CommPlugin(const std::string& text) {
  SetField(record_.commPluginLibrary, text);
  return *this;
}
RecordBuilder& RecordBuilder::ServerUrl(const std::string& text) {
  SetField(record_.serverUrl, text);
  return *this;
}
