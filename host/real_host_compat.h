/* Fallbacks for operations that a real host's mex.h lacks or does differently; included by
 * varnok_host.h after the host's own mex.h. MATLAB needs none. */
#ifndef VARNOK_REAL_HOST_COMPAT_H
#define VARNOK_REAL_HOST_COMPAT_H

#endif
