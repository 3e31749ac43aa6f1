#include "Images/ImageWorker.h"

#include <malloc.h>

ImageWorker::ImageWorker() {
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("ai.quillory.images"));
}

ImageWorker::~ImageWorker() { m_pool.waitForDone(); }

void ImageWorker::giveBackMemory() { ::malloc_trim(0); }
