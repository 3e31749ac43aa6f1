#pragma once

#include "Clipboard/CopyEvent.h"
#include "Images/ImageCopyEvent.h"
#include "Base/Clock.h"
#include "Platform/Pasteboard.h"
#include "Platform/Workspace.h"

#include <QStringList>

#include <functional>
#include <optional>

// Turns the clipboard's current contents into a text copy event or an image copy event, and
// decides what is never a copy: concealed or transient contents, our own writes, copied files.
// Stateless; main thread only.
namespace PasteboardInspector {

extern const QStringList richTextTypes;
extern const QStringList urlTypes;
extern const QStringList imageTypes;

// The workspace names the program in front, the copy's source.
std::optional<CopyEvent> currentTextEvent(Pasteboard& pasteboard, Workspace& workspace,
                                          Clock& clock);
std::optional<ImageCopyEvent> currentImageEvent(Pasteboard& pasteboard, Workspace& workspace,
                                                Clock& clock);
// Whether the copy is about the image rather than the text that came with it.
bool imageOutranksText(Pasteboard& pasteboard);
// Whether the text is only a by-product of a copied image (nothing, or a single link).
bool isAncillaryImageText(const QString& text);
// The text a copy is about, from its declared types, its plain string and, read only when
// needed, its link strings.
std::optional<QString> text(const QStringList& types, const std::optional<QString>& plainString,
                            const std::function<QStringList()>& urlStrings);

}  // namespace PasteboardInspector
