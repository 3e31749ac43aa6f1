#include "Images/ImageSaver.h"

#include "Base/DatedFileName.h"
#include "Base/NewFile.h"

namespace ImageSaver {

QString save(const ImageCopyEvent& image, const QString& folder) {
    const QString base = FileNamer::datedBase(QStringLiteral("Clipboard Image"), image.timestamp);
    const NewFile::Written written = NewFile::write(folder, image.pngData, [&base](int number) {
        return number == 1 ? base + QStringLiteral(".png") : QStringLiteral("%1 %2.png").arg(base).arg(number);
    });
    if (written.failure) throw SaveError(*written.failure);
    return written.path;
}

}  // namespace ImageSaver
