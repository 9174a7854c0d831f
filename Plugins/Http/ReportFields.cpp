#include "ReportFields.h"

#include <nlohmann/json.hpp>

#include "ZINFramework/QRVSysJsonDepth.h"
#include "ZINFramework/ZINString.h"

namespace {

constexpr const char* kComment = "comment";
constexpr const char* kEmail = "email";

}  // namespace

ReportFields FieldsOfRequest(const QRVSysSendRequest* request) {
  ReportFields fields;
  if (!QRVSYS_STRUCT_HAS(request, QRVSysSendRequest, fieldCount) || request->fields == nullptr) {
    return fields;
  }
  for (uint32_t i = 0; i < request->fieldCount; ++i) {
    const QRVSysSendField& field = request->fields[i];
    if (field.name == nullptr || field.value == nullptr || field.value[0] == 0) {
      continue;
    }
    const std::u16string name = field.name;
    if (name == QRVSYS_FIELD_COMMENT) {
      fields.comment = ZINUtf16ToUtf8(field.value);
    } else if (name == QRVSYS_FIELD_EMAIL) {
      fields.email = ZINUtf16ToUtf8(field.value);
    }
  }
  return fields;
}

std::string FieldsJson(const ReportFields& fields) {
  nlohmann::json object = nlohmann::json::object();
  if (fields.comment) {
    object[kComment] = *fields.comment;
  }
  if (fields.email) {
    object[kEmail] = *fields.email;
  }
  // Invalid UTF-8 cannot come from the conversion above; replaced rather than thrown all the same.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ParseFieldsJson(const std::string& text, ReportFields& fields) {
  fields = ReportFields();
  const nlohmann::json object = QRVSysJsonNestingWithin(text)
                                    ? nlohmann::json::parse(text, nullptr, false)
                                    : nlohmann::json();
  if (!object.is_object()) {
    return false;
  }
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) {
      return false;
    }
    if (key == kComment) {
      fields.comment = value.get<std::string>();
    } else if (key == kEmail) {
      fields.email = value.get<std::string>();
    } else {
      return false;
    }
  }
  return true;
}
