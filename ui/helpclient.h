#pragma once
// Shows pages of the documentation folder. No help viewer is installed with
// the program yet, so a page request says so plainly instead of failing
// without a word. GUI thread only; owned by the application context.

#include <QString>

class HelpClient {
public:
    // `path` is the page's absolute, cleaned path inside the documentation folder.
    void showPage(const QString& path);
};
