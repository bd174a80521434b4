#pragma once

#include "audio_doctor/workbench/AudioDoctorWindows.h"

// The editor of one DRY slot: its waveform with a playhead, a mouse selection and the trim
// marks; the trim start and end are set at the playhead and the fades chosen with the buttons
// or the keys A, S, D and F. "Send" hands the edit to the content, which applies it to the
// slot's asset. The window shows a copy of the asset taken when it opened; the playhead only
// moves on screen (nothing is heard).
class AudioDoctorTools::AudioEditComponent : public juce::Component, private juce::Timer
{
public:
    AudioEditComponent (SourceSlot slotToEdit, const Asset& asset,
                        std::function<void (SourceSlot, const juce::var& edit)> onApply);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // The buttons' and keys' actions.
    void togglePlay();
    void moveToStart();
    void trimHeadAtPlayhead();
    void trimTailAtPlayhead();
    void setFadeIn();
    void setFadeOut();
    void send();

    // {trimStartS, trimEndS, fadeInMs, fadeOutMs, snapToZeroCrossing}, as Send passes it.
    juce::var makeEdit() const;
    juce::String footerText() const;
    // The copy's duration in seconds, at least 1 ms.
    double duration() const;
    juce::Rectangle<float> innerArea() const;
    double timeAtX (float x) const;
    float xAtTime (double seconds) const;

    static constexpr double kFadeInMs = 8.0;
    static constexpr double kFadeOutMs = 35.0;

    const SourceSlot slot;
    const Asset asset;
    std::function<void (SourceSlot, const juce::var&)> onApply;
    juce::TextButton playButton { "Play" }, startButton { "Start" }, trimHeadButton { "A Trim" },
        trimTailButton { "S Trim" }, fadeInButton { "D Fade" }, fadeOutButton { "F Fade" }, sendButton { "Send" };
    juce::Rectangle<float> waveformArea;
    juce::Rectangle<int> titleArea, footerArea;

    double trimStart = 0.0, trimEnd = 0.0;
    double selectionStart = 0.0, selectionEnd = 0.0;
    double playhead = 0.0;
    double fadeInMs = 0.0, fadeOutMs = 0.0;
    double lastTickMs = 0.0;
    bool dragging = false;
    bool playing = false;

private:
    void timerCallback() override;
    // The waveform's columns (lowest and highest channel mean of each), computed once per
    // column count instead of at every repaint.
    const std::vector<juce::Range<float>>& waveformColumns (int columns);

    std::vector<juce::Range<float>> columnCache;
};

class AudioDoctorTools::AudioEditWindow : public ToolWindow
{
public:
    using ToolWindow::ToolWindow;

    // The size the window opens at.
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 420;
};
