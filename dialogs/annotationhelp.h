#pragma once
// The What's This texts of the annotation editors (the profile annotation
// dialog and the annotations widget), one text per field or button.
//
// Threads: GUI thread only (texts pass through the installed translator).

#include <QString>

#include "noise/jprofileheader.h"

namespace AnnotationHelp {

// Texts that belong to no header field.
enum class Extra { ClearButton, AutoFillButton, OkayButton, CancelButton, AutoLoadBox };

// The help of a field; `defaultsMode` picks the auto-loader wording where it
// differs (Megapixels).
QString field(JProfileHeader::FieldId id, bool defaultsMode = false);
QString extra(Extra which);

// The overviews behind the help buttons.
QString dialogOverview(bool defaultsMode);  // with a link to a help page
QString widgetOverview();                   // without links

}  // namespace AnnotationHelp
