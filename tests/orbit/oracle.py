#!/usr/bin/python3
"""Reference numbers for the orbit tests, from Skyfield, Astropy and python-sgp4.

The tests run this script and compare its output with the library's; nothing it prints is
kept. UT1 is set equal to UTC (delta T = TT - UTC = 69.184 s, right since 2017), as the
library does, and polar motion is left out, so that both sides turn the Earth alike.

  oracle.py look LAT LON ALT_M LINE1 LINE2 FROM_MS STEP_S COUNT
      per time: utc_ms azimuth elevation range_km range_rate_km_s lat lon altitude_km
  oracle.py passes LAT LON ALT_M LINE1 LINE2 FROM_MS HOURS
      per event: kind(rise|culminate|set) utc_ms elevation azimuth, rise and set to 1 ms
  oracle.py sun FROM_MS STEP_S COUNT
      per time: utc_ms x y z, the Sun in km in the TEME frame
  oracle.py shadow LINE1 LINE2 FROM_MS STEP_S COUNT
      per time: utc_ms sunlit(0|1), the Earth's shadow a cylinder of 6378.137 km radius
  oracle.py errors LINE1 LINE2 MINUTES...
      per time: minutes error_code (python-sgp4, WGS-72)
  oracle.py verification-dir
      the folder of python-sgp4's SGP4-VER.TLE and tcppver.out
"""
import sys
import warnings

TT_MINUS_UTC = 69.184
SHADOW_RADIUS_KM = 6378.137


def timescale():
    from skyfield.api import load
    return load.timescale(builtin=True, delta_t=TT_MINUS_UTC)


def utc_of(ts, seconds):
    # Through calendar dates: seconds counted from 1970 would take 1970's leap seconds.
    from datetime import datetime, timezone
    return ts.from_datetimes([datetime.fromtimestamp(s, timezone.utc) for s in seconds])


def times_of(ts, from_ms, step_s, count):
    import numpy as np
    seconds = from_ms / 1000.0 + np.arange(count) * step_s
    return seconds, utc_of(ts, seconds)


def look(lat, lon, alt_m, line1, line2, from_ms, step_s, count):
    from skyfield.api import EarthSatellite, wgs84
    ts = timescale()
    sat = EarthSatellite(line1, line2, ts=ts)
    site = wgs84.latlon(lat, lon, elevation_m=alt_m)
    seconds, t = times_of(ts, from_ms, step_s, count)
    topo = (sat - site).at(t)
    el, az, dist = topo.altaz()
    _, _, _, _, _, range_rate = topo.frame_latlon_and_rates(site)
    sub = wgs84.geographic_position_of(sat.at(t))
    for i in range(count):
        print('%.3f %.12f %.12f %.9f %.12f %.12f %.12f %.9f' % (
            seconds[i] * 1000, az.degrees[i], el.degrees[i], dist.km[i],
            range_rate.km_per_s[i], sub.latitude.degrees[i], sub.longitude.degrees[i],
            sub.elevation.km[i]))


def passes(lat, lon, alt_m, line1, line2, from_ms, hours):
    from skyfield.api import EarthSatellite, wgs84
    ts = timescale()
    sat = EarthSatellite(line1, line2, ts=ts)
    site = wgs84.latlon(lat, lon, elevation_m=alt_m)
    t0, t1 = utc_of(ts, [from_ms / 1000.0, from_ms / 1000.0 + hours * 3600])
    t, events = sat.find_events(site, t0, t1, altitude_degrees=0.0)
    names = ('rise', 'culminate', 'set')

    def elevation(tt):
        return (sat - site).at(ts.tt_jd(tt)).altaz()[0].degrees

    for ti, event in zip(t, events):
        tt = ti.tt
        if event != 1:
            # find_events stops within about a second; the crossing is bisected to 1 ms here.
            a, b = tt - 3 / 86400.0, tt + 3 / 86400.0
            if (elevation(a) > 0) != (elevation(b) > 0):
                while (b - a) * 86400.0 > 0.001:
                    mid = 0.5 * (a + b)
                    if (elevation(mid) > 0) == (elevation(a) > 0):
                        a = mid
                    else:
                        b = mid
                tt = 0.5 * (a + b)
        el, az, _ = (sat - site).at(ts.tt_jd(tt)).altaz()
        ms = (tt - 2440587.5) * 86400000.0 - TT_MINUS_UTC * 1000
        print('%s %.3f %.9f %.9f' % (names[event], ms, el.degrees, az.degrees))


def sun_teme(from_ms, step_s, count):
    import numpy as np
    from astropy import units as u
    from astropy.coordinates import TEME, get_sun
    from astropy.time import Time
    from astropy.utils import iers
    iers.conf.auto_download = False
    iers.conf.iers_degraded_accuracy = 'ignore'
    seconds = from_ms / 1000.0 + np.arange(count) * step_s
    t = Time(seconds, format='unix', scale='utc')
    sun = get_sun(t).transform_to(TEME(obstime=t))
    xyz = sun.cartesian.xyz.to(u.km).value
    return seconds, xyz


def sun(from_ms, step_s, count):
    seconds, xyz = sun_teme(from_ms, step_s, count)
    for i in range(count):
        print('%.3f %.6f %.6f %.6f' % (seconds[i] * 1000, xyz[0][i], xyz[1][i], xyz[2][i]))


def shadow(line1, line2, from_ms, step_s, count):
    import numpy as np
    from sgp4.api import Satrec, WGS72
    seconds, sun_xyz = sun_teme(from_ms, step_s, count)
    sat = Satrec.twoline2rv(line1, line2, WGS72)
    jd = 2440587.5 + seconds / 86400.0
    whole = np.floor(jd)
    _, r, _ = sat.sgp4_array(whole, jd - whole)
    for i in range(count):
        s = sun_xyz[:, i] / np.linalg.norm(sun_xyz[:, i])
        along = r[i].dot(s)
        across = np.linalg.norm(r[i] - along * s)
        lit = along >= 0 or across >= SHADOW_RADIUS_KM
        print('%.3f %d' % (seconds[i] * 1000, 1 if lit else 0))


def errors(line1, line2, minutes):
    from sgp4.api import Satrec, WGS72
    sat = Satrec.twoline2rv(line1, line2, WGS72)
    for m in minutes:
        e, _, _ = sat.sgp4_tsince(m)
        print('%s %d' % (m, e))


def main(argv):
    # Astropy's notes about stale IERS tables concern UT1 and polar motion, which are not used.
    warnings.simplefilter('ignore')
    from astropy import log
    log.setLevel('ERROR')
    mode, args = argv[1], argv[2:]
    if mode == 'verification-dir':
        import os
        import sgp4
        print(os.path.dirname(sgp4.__file__))
    elif mode == 'look':
        look(float(args[0]), float(args[1]), float(args[2]), args[3], args[4], float(args[5]),
             float(args[6]), int(args[7]))
    elif mode == 'passes':
        passes(float(args[0]), float(args[1]), float(args[2]), args[3], args[4],
               float(args[5]), float(args[6]))
    elif mode == 'sun':
        sun(float(args[0]), float(args[1]), int(args[2]))
    elif mode == 'shadow':
        shadow(args[0], args[1], float(args[2]), float(args[3]), int(args[4]))
    elif mode == 'errors':
        errors(args[0], args[1], [float(a) for a in args[2:]])
    else:
        sys.exit('unknown mode ' + mode)


if __name__ == '__main__':
    main(sys.argv)
