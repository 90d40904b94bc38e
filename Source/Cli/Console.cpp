/*
 * Serialises output from worker threads onto stderr and stdout under one mutex, keeping a block of
 * progress lines at the bottom of a terminal. Each public call builds its text by first moving the
 * cursor up over the drawn board and clearing below it, then adding its own output, then redrawing
 * the stored board lines, so the board always sits under the newest line. linesOnScreen records
 * how many board rows were last drawn, which is how far the next erase moves up; without a board
 * it stays 0 and erasing writes nothing.
 */
#include "Console.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// Terminal width, so that no board line wraps (which would break redrawing).
size_t terminalWidth()
{
    winsize size {};
    // Falls back to 80 columns when the ioctl fails, for example when stderr is not a terminal, or
    // when it reports a width of 0 or 1.
    if (ioctl (STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return 80;
}

void emit (const std::string& text)
{
    std::fwrite (text.data(), 1, text.size(), stderr);
    std::fflush (stderr);
}
} // namespace

Console::Console (bool showBoard) : board (showBoard) {}

bool Console::errorStreamIsTerminal()
{
    return isatty (STDERR_FILENO) != 0;
}

void Console::line (const std::string& text)
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::string out;
    eraseBoard (out);
    out += text + "\n";
    appendBoard (out);
    emit (out);
}

void Console::result (const std::string& text)
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::string erase;
    eraseBoard (erase);
    emit (erase);
    // The stdout line is written after the board is erased and before it is redrawn, so the result
    // lands where the board was instead of among its lines.
    std::fprintf (stdout, "%s\n", text.c_str());
    std::fflush (stdout);
    std::string board;
    appendBoard (board);
    emit (board);
}

void Console::drawBoard (const std::vector<std::string>& lines)
{
    if (! board)
        return;
    const std::lock_guard<std::mutex> lock (mutex);
    std::string out;
    eraseBoard (out);
    boardLines = lines;
    appendBoard (out);
    emit (out);
}

void Console::clearBoard()
{
    if (! board)
        return;
    const std::lock_guard<std::mutex> lock (mutex);
    std::string out;
    eraseBoard (out);
    boardLines.clear();
    emit (out);
}

void Console::eraseBoard (std::string& out)
{
    // Up to the board's first line, then clear to the end of the screen.
    if (linesOnScreen > 0)
        out += "\x1b[" + std::to_string (linesOnScreen) + "A\r\x1b[J";
    linesOnScreen = 0;
}

void Console::appendBoard (std::string& out)
{
    if (! board)
        return;
    // One column short of the width keeps a line from wrapping: 80 columns allow 79 characters, so
    // each board line takes exactly one row.
    const size_t width = terminalWidth() - 1;
    for (const auto& l : boardLines)
        out += (l.size() > width ? l.substr (0, width) : l) + "\n";
    linesOnScreen = boardLines.size();
}
