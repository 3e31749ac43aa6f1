#pragma once

#include "LocalModel/TemplateLexer.h"
#include "LocalModel/TemplateSyntax.h"

#include <vector>

// Reads the template's pieces into its statements: blocks, loops, assignments, output.
namespace ChatTemplateLanguage {

// Throws ChatTemplate::Error for a tag it cannot read.
Body parseStatements(std::vector<Piece> pieces);

}  // namespace ChatTemplateLanguage
