/*
 * Builds the editor on the common base, with private data that carries its kind, name and style.
 */
#include "ZINFramework/ZINDlgEditor.h"

#include "ZINDialogPrivate.h"

ZINDlgEditor::ZINDlgEditor(ZINDialog* parent, const ZINString& name, std::uint64_t style)
    : ZINDialog(
          parent, name,
          new ZINDialogPrivate(ZINWidgetKind::kEditor, "ZINDlgEditor", parent, name.str(), style)) {
}

ZINDlgEditor::~ZINDlgEditor() = default;
