/* The resource numbers as the resource compiler reads them (it takes no
 * C++): the same numbers as dialog/resource_ids.h, which main.cpp checks. */
#ifndef TAVRIN_WIN32_RESOURCE_NUMBERS_H
#define TAVRIN_WIN32_RESOURCE_NUMBERS_H

#define TAVRIN_RC_ABOUT_TEXT 101
#define TAVRIN_RC_ICON 128
#define TAVRIN_RC_PORT_OPEN 132
#define TAVRIN_RC_PORT_CLOSED 133

#endif
