#pragma once

// Links the drawing into the hosts: the headless `shot` command's writer and the SDL window host.
// umbrascopeMain calls it once, before reading the options.
void installDrawingHosts();
