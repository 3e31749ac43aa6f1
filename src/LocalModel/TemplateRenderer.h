#pragma once

#include "LocalModel/TemplateSyntax.h"

#include <QString>
#include <QVariantMap>

// Runs the template's statements over the caller's variables.
namespace ChatTemplateLanguage {

// Throws ChatTemplate::Error, also for raise_exception().
QString render(const Body& body, const QVariantMap& context);

}  // namespace ChatTemplateLanguage
