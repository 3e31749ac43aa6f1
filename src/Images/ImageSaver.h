#pragma once

#include "Images/ImageCopyEvent.h"

#include <QString>

#include <stdexcept>

// Writes a copied image into a folder as "Clipboard Image <copy time>.png", numbered when
// the name is taken; never replaces a file.
namespace ImageSaver {

// The write's failure, in words the user can act on.
class SaveError : public std::runtime_error {
public:
    explicit SaveError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The saved file's path. Blocking: call it off the main thread. Throws SaveError; a failed
// write leaves nothing behind.
QString save(const ImageCopyEvent& image, const QString& folder);

}  // namespace ImageSaver
