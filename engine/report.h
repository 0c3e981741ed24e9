// The engine's reporting interface: the ReportSink a front end implements to show the
// engine's messages, questions, activity and progress, and the report state the engine
// keeps beside it. Front ends include this header rather than the volume layer's.
#pragma once

#include "volume/report.h"
