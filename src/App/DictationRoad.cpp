#include "App/DictationRoad.h"

#include "Actions/FileNamer.h"
#include "Actions/NoteExporter.h"
#include "Actions/RunRecord.h"
#include "App/DictationDeliveryRoad.h"
#include "Clipboard/ClipboardHistoryStore.h"
#include "Clipboard/ClipboardWriter.h"
#include "Clipboard/PasteInterceptor.h"
#include "Dictation/DictationActivation.h"
#include "Actions/DictationAutomation.h"
#include "Dictation/DictationModelStore.h"
#include "Dictation/DictationPauseStop.h"
#include "Dictation/DictationSegments.h"
#include "Dictation/TranscriptBuilder.h"
#include "Base/AtomicFile.h"
#include "Platform/AppleScriptRunner.h"
#include "Platform/Pasteboard.h"
#include "Platform/Uptime.h"
#include "Platform/UserDefaults.h"
#include "Popup/PopupPanelController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

DictationRoad::DictationRoad(Collaborators c)
    : m_dictation(c.dictation),
      m_delivery(c.delivery),
      m_popup(c.popup),
      m_interceptor(c.interceptor),
      m_historyStore(c.history),
      m_dictationModels(c.models),
      m_pasteboard(c.pasteboard),
      m_workspace(c.workspace),
      m_appleScript(c.appleScript),
      m_defaults(c.defaults),
      m_clock(c.clock),
      m_uptime(std::move(c.uptime)),
      m_cancelInFlightWork(std::move(c.cancelInFlightWork)) {}

void DictationRoad::wire() {
    DictationController* d = &m_dictation;
    connect(d, &DictationController::statusChanged, this, &DictationRoad::dictationStatusChanged);
    connect(d, &DictationController::liveTranscriptChanged, this,
            [this](const QString& text) { m_popup.updateDictationPartial(text); });
    connect(d, &DictationController::pauseCountdownChanged, this, [this](bool counting) {
        if (!counting) {
            m_popup.updateDictationLabel(std::nullopt);
            return;
        }
        m_popup.updateDictationLabel(m_interceptor.isRunning()
                                         ? QStringLiteral("Stopping — speak or press a key to continue")
                                         : QStringLiteral("Stopping — speak to continue"));
    });
    connect(d, &DictationController::failed, this, [this](const QString& message, bool openMicSettings) {
        // The desktop has no microphone switch of its own to open; the sentence says where to look.
        m_popup.fail(openMicSettings
                         ? message + QStringLiteral(" — allow it in your desktop's privacy settings, then try again")
                         : message);
    });
    connect(d, &DictationController::pauseStopReached, this, &DictationRoad::pauseStopDictation);
    connect(d, &DictationController::silenceEnded, this, &DictationRoad::silenceEndDictation);
    connect(d, &DictationController::segmentClosed, this,
            [this](const DictationTranscript& segment) { m_delivery.dictationSegmentClosed(segment); });
    connect(d, &DictationController::finished, this, &DictationRoad::dictationFinished);
    const PopupModel* model = &m_popup.model();
    connect(model, &PopupModel::dictationStopRequested, this, &DictationRoad::stopDictation);
    connect(model, &PopupModel::dictationSaveRequested, this, &DictationRoad::saveDictation);
}
double DictationRoad::dictationUptime() const {
    return m_uptime ? m_uptime() : systemUptime();
}

void DictationRoad::dictateHotKeyPressed() {
    applyDictationOutcome(m_dictateHold.press(DictationActivationMode::read(m_defaults),
                                              m_dictation.isActive(), dictationUptime()));
}

void DictationRoad::dictateHotKeyReleased() {
    applyDictationOutcome(m_dictateHold.release(DictationActivationMode::read(m_defaults),
                                                m_dictation.isActive(), dictationUptime()));
}

void DictationRoad::applyDictationOutcome(DictationHoldPolicy::Outcome outcome) {
    switch (outcome) {
    case DictationHoldPolicy::Outcome::start: startDictation(); break;
    case DictationHoldPolicy::Outcome::stop: stopDictation(); break;
    case DictationHoldPolicy::Outcome::latch:
        m_logger.info(QStringLiteral("Dictation latched: held under %1 ms — the next press stops it")
                          .arg(qRound(DictationActivationMode::kLatchThresholdSeconds * 1000)));
        break;
    case DictationHoldPolicy::Outcome::ignore: break;
    }
}

void DictationRoad::toggleDictation() {
    if (m_dictation.isActive())
        stopDictation();
    else
        startDictation();
}

void DictationRoad::startDictation() {
    if (m_dictation.isActive()) return;
    m_logger.info(QStringLiteral("Dictation requested"));
    m_cancelInFlightWork();
    m_delivery.setDictationPasteTarget(frontmostPasteTarget());
    m_delivery.resetDictationSegmentSession(m_delivery.dictationPasteTarget());
    m_popup.showDictation();
    m_dictation.start();
}

void DictationRoad::stopDictation() {
    m_dictation.stop();
    // A stop that abandoned a preparing session leaves nothing to show.
    if (!m_dictation.isActive() && m_popup.model().phase().is(PopupPhase::dictating)) m_popup.dismiss();
}

void DictationRoad::dictationStatusChanged(DictationController::Status status) {
    m_dictationModels.noteDictationStatus(status);
    switch (status) {
    case DictationController::Status::downloadingModel:
        m_popup.updateDictationLabel(QStringLiteral("Downloading the speech model…"));
        break;
    case DictationController::Status::listening: m_popup.updateDictationLabel(std::nullopt); break;
    case DictationController::Status::finishing: m_popup.updateDictationLabel(QStringLiteral("Finishing…")); break;
    case DictationController::Status::idle: m_dictateHold = DictationHoldPolicy(); break;
    case DictationController::Status::preparing: break;
    }
}

void DictationRoad::pauseStopDictation() {
    m_logger.info(QStringLiteral("Dictation stopped by a %1 pause")
                      .arg(DictationSegments::label(DictationPauseStop::threshold(m_defaults))));
    stopDictation();
}

void DictationRoad::silenceEndDictation() {
    m_logger.info(QStringLiteral("Dictation ended by %1s of silence after %2 delivered segment(s)")
                      .arg(qint64(DictationSegments::sessionEnd(m_defaults)))
                      .arg(m_delivery.segmentsDelivered()));
    stopDictation();
}

void DictationRoad::dictationFinished(const DictationTranscript& transcript) {
    if (m_delivery.didSegment()) {
        m_delivery.finishSegmentedDictation(transcript);
        return;
    }
    if (transcript.text.isEmpty()) {
        m_popup.fail(QStringLiteral("Didn't hear anything — nothing to save"));
        return;
    }
    const UserDefaults& defaults = m_defaults;
    if (defaults.boolean(DictationSegments::kAutomationKey)) {
        const QList<DictationAutomation::Step> steps =
            DictationAutomation::activeSteps(DictationAutomation::steps(defaults));
        if (!steps.isEmpty()) {
            // The program in front now receives the paste, unless that is Quillory itself.
            if (auto front = frontmostPasteTarget()) m_delivery.setDictationPasteTarget(front);
            m_delivery.runDictationAutomation(steps, transcript);
            return;
        }
    }
    m_popup.showDictationSave(transcript, std::nullopt);
}

void DictationRoad::saveDictation(PopupModel::DictationSaveChoice choice, const DictationTranscript& transcript) {
    const QString text = transcript.text;
    const QString words = QString::number(TranscriptBuilder::wordCount(text));
    const auto record = [this, &text] {
        return m_historyStore.recordText(text, std::nullopt, QStringLiteral("Dictation"), ClipItem::ownBundleID(),
                                          m_clock.now());
    };
    PopupPhase::Done done;
    done.engine = DictationDeliveryRoad::kDictationEngineName;
    switch (choice) {
    case PopupModel::DictationSaveChoice::copy:
        ClipboardWriter::write(text, std::nullopt, m_pasteboard);
        record();
        RunRecord::stamp(QStringLiteral("Dictation copied (") + words + QStringLiteral(" words)"), m_clock, m_defaults);
        done.resultText = text;
        m_delivery.showDictationResult(done);
        return;
    case PopupModel::DictationSaveChoice::clip:
        if (!record()) {
            ClipboardWriter::write(text, std::nullopt, m_pasteboard);
            QString why = QStringLiteral("History doesn't keep this content type — copied to the clipboard instead");
            if (!m_historyStore.isEnabled())
                why = QStringLiteral("Clipboard history is off — copied to the clipboard instead");
            else if (m_historyStore.isPaused())
                why = QStringLiteral("Clipboard history is paused — copied to the clipboard instead");
            m_popup.fail(why);
            return;
        }
        RunRecord::stamp(QStringLiteral("Dictation saved to history (") + words + QStringLiteral(" words)"), m_clock, m_defaults);
        done.label = QStringLiteral("Saved to History");
        m_delivery.showDictationResult(done);
        return;
    case PopupModel::DictationSaveChoice::notes:
        if (const std::optional<QString> unavailable = m_appleScript.dictationUnavailableReason()) {
            m_popup.fail(*unavailable);
            return;
        }
        if (const std::optional<QString> problem = NoteExporter::createNote(m_appleScript, text)) {
            m_popup.fail(*problem);
            return;
        }
        RunRecord::stamp(QStringLiteral("Dictation sent to Notes (") + words + QStringLiteral(" words)"), m_clock, m_defaults);
        done.deliveredTo = QStringLiteral("Notes");
        m_delivery.showDictationResult(done);
        return;
    case PopupModel::DictationSaveChoice::file: saveDictationFile(text); return;
    }
}

void DictationRoad::saveDictationFile(const QString& text) {
    m_popup.stopTimeout();
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString proposed = FileNamer::datedBase(QStringLiteral("Dictation"), m_clock.now().toLocalTime()) +
                             QStringLiteral(".txt");
    const QString path = dictationSavePanel ? dictationSavePanel(downloads, proposed)
                                            : QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save Transcript"),
                                                                           QDir(downloads).filePath(proposed));
    if (path.isEmpty()) {
        m_popup.scheduleTimeout(PopupPanelController::dictationSaveDelay);
        return;
    }
    const QString error = AtomicFile::write(path, text.toUtf8(), 0644);
    if (!error.isEmpty()) {
        m_logger.error(QStringLiteral("Dictation file save failed: ") + error);
        m_popup.fail(QStringLiteral("Couldn't save: ") + error);
        return;
    }
    m_logger.info(QStringLiteral("Dictation transcript saved to ") + path);
    RunRecord::stamp(QStringLiteral("Dictation saved to ") + path, m_clock, m_defaults);
    m_popup.showSaved(QFileInfo(QFileInfo(path).absolutePath()).fileName(), path);
}

void DictationRoad::forgetHeldKey() {
    const bool wasHeld = m_dictateHold.pressedAt().has_value();
    m_dictateHold = DictationHoldPolicy();
    if (wasHeld) stopDictation();
}

std::optional<RunningApp> DictationRoad::frontmostPasteTarget() {
    const auto front = m_workspace.frontmostApplication();
    if (!front || front->bundleID == ClipItem::ownBundleID()) return std::nullopt;
    return front;
}
