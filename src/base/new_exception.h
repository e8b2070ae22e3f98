// The one failure every allocation of this system raises when the memory cannot
// be had: objects, strings, lists and owned buffers alike.
#pragma once

class CNewException {};
