// Helpers shared by the tests of several modules.
#pragma once
