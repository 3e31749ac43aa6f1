#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

// Reads a smart action's reply: one small JSON command, tolerating the usual ways models bend
// the format. Corrective sentences are addressed to the model, not the user.
namespace CommandEnvelope {

struct Command {
    enum class Kind { copy, openInBrowser, deliverInput, notApplicable };
    Kind kind = Kind::notApplicable;
    QString text;  // copy; openInBrowser: the address as written (parsing lower-cases scheme and host)
    QUrl url;      // openInBrowser

    static Command copy(QString text) { return {Kind::copy, std::move(text), {}}; }
    static Command openInBrowser(QUrl url, QString written) { return {Kind::openInBrowser, std::move(written), std::move(url)}; }
    static Command deliverInput() { return {Kind::deliverInput, {}, {}}; }
    static Command notApplicable() { return {Kind::notApplicable, {}, {}}; }
    bool operator==(const Command&) const = default;
};

struct ParseOutcome {
    enum class Kind { command, invalid, unknownCommand };
    Kind kind = Kind::invalid;
    Command command;                 // command
    QString reason;                  // invalid: the corrective sentence; unknownCommand: its reason
    std::optional<QString> payload;  // unknownCommand: the best text found in the object

    static ParseOutcome ofCommand(Command c) { return {Kind::command, std::move(c), {}, std::nullopt}; }
    static ParseOutcome invalid(QString sentence) { return {Kind::invalid, {}, std::move(sentence), std::nullopt}; }
    static ParseOutcome unknownCommand(QString reason, std::optional<QString> payload) {
        return {Kind::unknownCommand, {}, std::move(reason), std::move(payload)};
    }
    bool operator==(const ParseOutcome&) const = default;
};

ParseOutcome diagnose(const QString& reply);

// The first JSON object in the text (prose and fences around it are skipped), or none.
std::optional<nlohmann::json> firstJSONObject(const QString& text);

}  // namespace CommandEnvelope
