#include "ReferenceDecoder.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <stdexcept>

ReferenceDecoder ReferenceDecoder::run(const QString& folder, const std::vector<int>& prompt, int steps,
                                       std::optional<int> maxKV, int logitSteps) {
    nlohmann::json request = {{"prompt", prompt}, {"steps", steps}, {"logit_steps", logitSteps}};
    request["max_kv"] = maxKV ? nlohmann::json(*maxKV) : nlohmann::json(nullptr);
    // Debian's own interpreter, which has Debian's numpy; a python3 earlier on the path may not.
    const QString interpreter =
        QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    QProcess python;
    python.start(interpreter,
                 {testing_support::testSupportDir() + QStringLiteral("/reference_decoder.py"), folder,
                  QString::fromStdString(request.dump())});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        throw std::runtime_error("reference decoder failed: " + python.readAllStandardError().toStdString());
    const nlohmann::json result = nlohmann::json::parse(python.readAllStandardOutput().toStdString());
    ReferenceDecoder out;
    out.tokens = result["tokens"].get<std::vector<int>>();
    out.logits = result["logits"].get<std::vector<std::vector<float>>>();
    return out;
}
