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

// How far a limit in one unit is from the same quantity in another: the factor that turns a
// figure in `from` into one in `to` (V and mV, A and mA, Ohm/Ω, kOhm/kΩ and MOhm/MΩ; °C and %
// only to themselves), nullopt when they are not the same quantity. An empty unit is only itself.
std::optional<double> unitFactor(const QString& from, const QString& to);

// An operator's answer to a confirm: yes, no, or a note in their own words.
struct Answer {
    enum class Kind { Yes, No, Note };
    Kind kind = Kind::No;
    QString note;
    // "yes", "no" or the note as the result keeps it
    QString text() const;
    // "yes" and "no" exactly, else nullopt: a free text is a note only when given as one
    static std::optional<Answer> fromWord(const QString& word);
};

struct ProcedureStep {
    QString id;
    StepKind kind = StepKind::Wait;
    QString title;
    bool continueOnFailure = false;
    bool optional = false;    // a skip of it leaves the run passed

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
    // command: what a display must show, by a device reply since the step began, before anything
    // is set or pressed ("was ON before the press" otherwise)
    QString beforeValue;
    std::optional<QString> beforeEquals;
    QString beforeMatches;
    double beforeTimeoutS = 5;
    QString question;         // confirm
    QString confirms;         // confirm: the id of the step it clears
    double seconds = 0;       // wait

    // The limit as the result shows it ("≤ 30 mV", "0..45 °C", "= ON", "≤ 45 °C for 10 s"); in
    // Chinese the words around the figures ("≤ 45 °C 保持 10 s").
    QString limitText(UiLanguage language = UiLanguage::English) const;
    // The step with the limits of the module's type in min/max/unit; itself without such limits.
    ProcedureStep forType(const QString& type) const;
    // Whether a reading holds the limits: its number (nullopt: the whole text is not one) against
    // min/max in `readingUnit` (the file's limits converted from `unit`), its text against equals.
    bool withinLimits(const QString& text, std::optional<double> number, const QString& readingUnit = {}) const;
    // The unit a figure is told in ("mV", "°C", "%"; the insulation reading's by its type), empty
    // for a control's value (its window's).
    QString figureUnit(const QString& insulationType = {}) const;
};

struct Procedure {
    static constexpr int kFormat = 1;
    static constexpr qint64 kMaxFileBytes = 1 << 20;
    static constexpr double kMaxSeconds = 24 * 3600;   // the longest time-out, hold or wait
    static const QStringList& figures();
    static const QStringList& insulationTypes();   // "resistance", "residual-current"

    QString path;
    QString name;
    QString description;
    QList<ProcedureStep> steps;
    // Run after an Abort, a failure that ends the run or a lost link (open the contactor), under
    // the same rules as the steps; their ids are apart from the steps'.
    QList<ProcedureStep> teardown;

    // Why a file will not do goes to `error` in English and, when asked for, to `chinese` (the
    // path and the system's own reasons as they are).
    static std::optional<Procedure> load(const QString& path, QString* error, QString* chinese = nullptr);
    // `dir`: where the step's relative files are.
    static std::optional<Procedure> parse(const QByteArray& json, const QString& dir, QString* error,
                                          QString* chinese = nullptr);
};

// The answers of a headless run: {"<step id>": "yes" | "no" | {"note": "<text>"}}; any other
// answer refuses the file.
std::optional<QHash<QString, Answer>> loadAnswers(const QString& path, QString* error);
std::optional<QHash<QString, Answer>> parseAnswers(const QByteArray& json, QString* error);

} // namespace bms
