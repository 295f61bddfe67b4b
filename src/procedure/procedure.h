// A commissioning procedure as a file: {"format": 1, "name", "description", "steps": [...]}.
// Loading checks the whole file before anything runs; a file that will not do is refused with
// the step's index and the field ("step 4: \"max\" must be a number"), never run in part.
#pragma once

#include "uilanguage.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QPair>
#include <QString>
#include <optional>

namespace bms {

enum class StepKind { Connect, Identify, ApplyParameters, CompareParameters, Check, Command, Confirm, Wait };

QString stepKindName(StepKind kind);
// The kind as the Procedure window shows it in `language` ("check", "检查").
QString stepKindText(StepKind kind, UiLanguage language);

// A control as a procedure names it: "<window short name>::<object name>" ("bms::电流值标签").
struct ControlName {
    QString window;
    QString object;
    static std::optional<ControlName> parse(const QString& text);
};

// Whether pressing the button switches power or rewrites the device wholesale (high voltage on
// and off, the chemistry and factory presets, the pre-calibrations, entering and leaving the
// setting mode): such a press must follow a confirm that names it.
bool switchesPower(const QString& objectName);

struct ProcedureStep {
    QString id;
    StepKind kind = StepKind::Wait;
    QString title;
    bool continueOnFailure = false;

    double timeoutS = 0;      // connect, check (0: once)
    QString file;             // apply-parameters, absolute
    QString baseline;         // compare-parameters, absolute
    QString value;            // check: a control
    QString figure;           // check: a derived pack figure
    std::optional<double> min, max;
    std::optional<QString> equals;
    QString unit;
    double holdS = 0;
    // check of "insulation": the limits for each type the module may report ("resistance" in
    // Ohm, "residual-current" in mA), instead of min/max/unit
    struct TypedLimits {
        QString type;
        std::optional<double> min, max;
        QString unit;
    };
    QList<TypedLimits> byType;
    QList<QPair<QString, QString>> set;   // command: control, text
    QString press;
    QString expectValue;
    std::optional<QString> expectEquals;
    QString expectMatches;
    double expectTimeoutS = 5;
    QString question;         // confirm
    QString confirms;         // confirm: the id of the step it clears
    double seconds = 0;       // wait

    // The limit as the result shows it ("≤ 30 mV", "0..45 °C", "= ON", "≤ 45 °C for 10 s"); in
    // Chinese the words around the figures ("≤ 45 °C 保持 10 s").
    QString limitText(UiLanguage language = UiLanguage::English) const;
    // The step with the limits of the module's type in min/max/unit; itself without such limits.
    ProcedureStep forType(const QString& type) const;
    // Whether a reading holds the limits: numbers against min/max, text against equals.
    bool withinLimits(const QString& reading) const;
};

struct Procedure {
    static constexpr int kFormat = 1;
    static constexpr qint64 kMaxFileBytes = 1 << 20;
    static const QStringList& figures();
    static const QStringList& insulationTypes();   // "resistance", "residual-current"

    QString path;
    QString name;
    QString description;
    QList<ProcedureStep> steps;

    // Why a file will not do goes to `error` in English and, when asked for, to `chinese` (the
    // path and the system's own reasons as they are).
    static std::optional<Procedure> load(const QString& path, QString* error, QString* chinese = nullptr);
    // `dir`: where the step's relative files are.
    static std::optional<Procedure> parse(const QByteArray& json, const QString& dir, QString* error,
                                          QString* chinese = nullptr);
};

// The answers of a headless run: {"<step id>": "yes" | "no" | "<note>"}.
std::optional<QHash<QString, QString>> loadAnswers(const QString& path, QString* error);

} // namespace bms
