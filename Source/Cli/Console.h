#pragma once

#include <mutex>
#include <string>
#include <vector>

// The standard error stream shared by the worker threads: whole lines that
// never interleave and, on a terminal, a board of progress lines (one per
// running file) kept below them and redrawn in place.
class Console
{
public:
    explicit Console (bool showBoard);

    bool showsBoard() const { return board; }

    // One line above the board, on the standard error stream.
    void line (const std::string& text);

    // One line on the standard output stream (results), kept clear of the
    // board when both streams show on the same terminal.
    void result (const std::string& text);

    // Replaces the board's lines (ignored without a board).
    void drawBoard (const std::vector<std::string>& lines);

    // Removes the board.
    void clearBoard();

    // Whether the standard error stream is a terminal.
    static bool errorStreamIsTerminal();

private:
    void eraseBoard (std::string& out);
    void appendBoard (std::string& out);

    const bool board;
    std::mutex mutex;
    std::vector<std::string> boardLines;
    size_t linesOnScreen = 0;
};
