// The timeline of an open recording: its start and end time, a slider over it with a mark at each
// fault and warning edge, login and silence of the index, play/pause, the speed (0.1x to 100x and
// as fast as possible) and steps to the next and the previous mark. Moving the slider shows the
// open windows as they were at that time; play goes on from there. While a file is being indexed
// the bar says how far it got.
//
// Object names: replayTimelineBar, replayTimeline, replayPlayButton, replaySpeedCombo,
// replayPreviousMarkerButton, replayNextMarkerButton, replayStartLabel, replayEndLabel,
// replayTimeLabel, replayMarkerLabel, replayIndexLabel.
#pragma once

#include "recordingindex.h"
#include "uilanguage.h"

#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace bms {

class Replayer;

class TimelineBar : public QWidget {
    Q_OBJECT
public:
    // The speeds of the combo, in its order; 0 is "as fast as possible".
    static constexpr double kSpeeds[] = {0.1, 0.25, 0.5, 1, 2, 5, 10, 20, 50, 100, 0};
    static constexpr int kSeekDelayMs = 40;   // a drag seeks at most this often

    explicit TimelineBar(Replayer& replayer, QWidget* parent = nullptr);

    // Indexes the file on the replayer's worker and plays it at the chosen speed once it is read.
    void open(const QString& path);
    void applyLanguage(UiLanguage language);
    // The words for a mark ("Fault raised: Cell-V").
    static QString markerText(const TimelineMarker& marker, UiLanguage language);

private:
    void refresh();
    void rebuildMarks();
    void onSliderChanged(int value);
    void seekToSlider();
    void step(int direction);   // to the next (1) or previous (-1) mark
    void onPlayClicked();
    double chosenSpeed() const;

    Replayer& m_replayer;
    UiLanguage m_language = UiLanguage::English;
    class MarkedSlider* m_slider = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QComboBox* m_speed = nullptr;
    QLabel* m_start = nullptr;
    QLabel* m_end = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_marker = nullptr;
    QLabel* m_indexing = nullptr;
    QTimer m_seekTimer;
    bool m_updating = false;     // the slider is being set from the replay, not by the user
    bool m_playWhenOpen = false;
    double m_indexed = -1;       // fraction of the file read while opening; -1 not opening
    qint64 m_unitMicros = 1000;  // what one slider step stands for
};

} // namespace bms
