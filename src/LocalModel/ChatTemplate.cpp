#include "LocalModel/ChatTemplate.h"

#include "LocalModel/TemplateLexer.h"
#include "LocalModel/TemplateRenderer.h"
#include "LocalModel/TemplateStatementParser.h"

struct ChatTemplate::Program {
    ChatTemplateLanguage::Body body;
};

ChatTemplate::Error::Error(int line, const QString& problem)
    : TokenizerError(QStringLiteral("the chat template cannot be used (line %1): %2").arg(line).arg(problem)), m_line(line) {}

std::shared_ptr<const ChatTemplate> ChatTemplate::parse(const QString& source) {
    auto program = std::make_shared<Program>();
    program->body = ChatTemplateLanguage::parseStatements(ChatTemplateLanguage::splitTemplate(source));
    return std::make_shared<const ChatTemplate>(std::move(program));
}

QString ChatTemplate::render(const QVariantMap& context) const {
    return ChatTemplateLanguage::render(m_program->body, context);
}
