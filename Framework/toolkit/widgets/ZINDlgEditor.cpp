#include "ZINFramework/ZINDlgEditor.h"

#include "ZINDialogPrivate.h"

ZINDlgEditor::ZINDlgEditor(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(
          parent, name,
          new ZINDialogPrivate(ZINWidgetKind::kEditor, "ZINDlgEditor", parent, name.str(), style)),
      changeNotification_("ZINDlgEditorChangeNotif") {
  if (GetPrivate()->Editable()) {
    GetPrivate()->onUserEdit = [this] { UserEdited(); };
  }
}

ZINDlgEditor::~ZINDlgEditor() {
  GetPrivate()->onUserEdit = nullptr;
}

int ZINDlgEditor::SetTextLimit(std::size_t most, Measure measure) {
  if (!GetPrivate()->Editable()) {
    return -1;
  }
  limit_ = most;
  measure_ = measure;
  return 0;
}

ZINNotification* ZINDlgEditor::GetTextChangeNotification() {
  return &changeNotification_;
}
