// Angle units and conversions between packed sexagesimal (ddd.mmss), gon,
// radians and decimal degrees.  Function names read da<source>a<target>
// with s = packed sexagesimal, g = gon, r = radians, sd = decimal degrees.
#ifndef VORTIGA_ANGLES_H
#define VORTIGA_ANGLES_H

extern double PI;    // the double nearest to pi
extern double RGC;   // gon per radian, 200 / PI, set when the module loads
extern double ARCS;  // one second of arc in radians, PI / 180 / 60 / 60

double dasag(double x);
double dagas(double g);
double dasar(double x);
double dagar(double g);
double daras(double r);
double darag(double r);
double dasdas(double d);
double dasasd(double x);
double adjang400(double g);
void angdir(double x1, double y1, double x2, double y2, double &d, double &az, double &c,
            double &s);

#endif
