// An engine source that must be caught.
#  include <QtGui/QImage>
#include <qglobal.h>
