// The Orva DI box, photographed straight down from above.
// Panel units: x right, panel y down (POV y = -panel y), heights towards the camera (POV z = -height).
// Declared on the command line (all optional):
//   Colour      0 grey, 1 mint, 2 sky, 3 dusty rose
//   CamX CamY CamW CamH   the rectangle of the panel to photograph (default: the whole panel)
//   Part        0 the photograph (no moving parts), 1 DRIVE knob, 2 OUTPUT knob, 3 SOURCE lever,
//               4 LOAD lever, 5 MOD lever, 6 lamp glass
//   Frame       frame of the part (knob 0..63, lever position, lamp 0 unlit / 1 lit)
//   MaskOnly    1: only the part itself, for its coverage mask
//   Heater      1: the valve's heaters glow behind the grille
#version 3.7;
#include "layout.inc"

#ifndef (Colour) #declare Colour = 0; #end
#ifndef (CamX) #declare CamX = 0; #declare CamY = 0; #declare CamW = 760; #declare CamH = 470; #end
#ifndef (Part) #declare Part = 0; #end
#ifndef (Frame) #declare Frame = 0; #end
#ifndef (MaskOnly) #declare MaskOnly = 0; #end
#ifndef (Heater) #declare Heater = 0; #end
#ifdef (Anim) #declare Frame = frame_number; #end

#macro P(X, Y, Hgt) <X, -(Y), -(Hgt)> #end

// a box with all edges rounded to radius R (corners A < B)
#macro RBox(A, B, R)
  union {
    box { <A.x + R, A.y, A.z + R>, <B.x - R, B.y, B.z - R> }
    box { <A.x, A.y + R, A.z + R>, <B.x, B.y - R, B.z - R> }
    box { <A.x + R, A.y + R, A.z>, <B.x - R, B.y - R, B.z> }
    #for (i, 0, 1) #for (j, 0, 1)
      #local X = (i = 0 ? A.x + R : B.x - R);
      #local Y = (j = 0 ? A.y + R : B.y - R);
      cylinder { <X, Y, A.z + R>, <X, Y, B.z - R>, R }
      #local Z = (j = 0 ? A.z + R : B.z - R);
      cylinder { <A.x + R, (i = 0 ? A.y + R : B.y - R), Z>, <B.x - R, (i = 0 ? A.y + R : B.y - R), Z>, R }
      cylinder { <(i = 0 ? A.x + R : B.x - R), A.y + R, Z>, <(i = 0 ? A.x + R : B.x - R), B.y - R, Z>, R }
      #for (k, 0, 1)
        sphere { <X, Y, (k = 0 ? A.z + R : B.z - R)>, R }
      #end
    #end #end
  }
#end

global_settings {
  assumed_gamma 1.0
  max_trace_level 8
  ambient_light rgb 1
}

camera {
  orthographic
  location <CamX + CamW / 2, -(CamY + CamH / 2), -400>
  direction <0, 0, 1>
  right <CamW, 0, 0>
  up <0, CamH, 0>
}

// ---------------------------------------------------------------- light
// Key: a big soft box at about ten o'clock, 55 degrees up; weak fill from the right; faint rim from the top.
#declare KeyAz = radians(300);        // ten o'clock, clockwise from twelve
#declare KeyEl = radians(55);
#declare KeyDir = vnormalize(<sin(KeyAz) * cos(KeyEl), cos(KeyAz) * cos(KeyEl), -sin(KeyEl)>);
#declare Centre = <380, -250, 0>;
#declare KeyPos = Centre + KeyDir * 1300;
#declare KeySize = 400;

#if (MaskOnly = 0)
light_source {
  KeyPos color rgb <1.00, 0.97, 0.92> * 1.2
  area_light <KeySize, 0, 0>, <0, KeySize, 0>, 7, 7
  adaptive 1 circular orient
  fade_distance 1300 fade_power 1
}
light_source {               // fill from three o'clock, low and weak, no shadows of its own
  Centre + vnormalize(<1, -0.15, -0.6>) * 1500 color rgb <0.85, 0.9, 1.0> * 0.28
  shadowless
}
light_source {               // rim from twelve o'clock
  Centre + vnormalize(<0, 1, -0.35>) * 1500 color rgb 0.18
  shadowless
}
// what the chrome sees: the soft box, a white card on the right, a dark studio
disc { KeyPos, -KeyDir, KeySize * 0.55 pigment { rgb <1.0, 0.97, 0.92> * 2.2 } finish { emission 1 diffuse 0 } no_image no_shadow }
disc { Centre + vnormalize(<1, -0.15, -0.6>) * 1500, -vnormalize(<1, -0.15, -0.6>), 420
       pigment { rgb 0.55 } finish { emission 1 diffuse 0 } no_image no_shadow }
sky_sphere { pigment { gradient z color_map { [0 rgb 0.015] [0.25 rgb 0.05] [0.5 rgb 0.32] [1 rgb 0.2] } scale 2 translate -1 } }
#end

// ---------------------------------------------------------------- materials
#declare Enamel = EnamelColour[Colour];
// the colour as paint (linear light), a little darker in the hammered pits
#declare EnamelLin = <pow(Enamel.x, 2.2), pow(Enamel.y, 2.2), pow(Enamel.z, 2.2)>;


#macro Overlay(File, Fin)
  texture {
    pigment { image_map { png File once interpolate 2 } scale <760, 470, 1> translate <0, -470, 0> }
    finish { Fin }
  }
#end
#declare F_Ink = finish { ambient 0.02 diffuse 0.8 specular 0.08 roughness 0.04 }

#declare T_Hammertone = texture {
  pigment {
    crackle form <1, 0, 0> metric 2 scale 4.2
    color_map { [0.0 rgb EnamelLin * 0.78] [0.55 rgb EnamelLin * 0.98] [1.0 rgb EnamelLin * 1.08] }
  }
  normal {
    average normal_map {
      [1.0 crackle 0.55 form <1, 0, 0> metric 2 scale 4.2]
      [0.35 granite 0.18 scale 0.6]
      [0.25 bumps 0.25 scale 18]
    }
  }
  finish {
    ambient 0.05 diffuse 0.62 brilliance 1.6
    specular 0.55 roughness 0.012 metallic 0.55
    reflection { 0.03, 0.08 metallic }
  }
}

#declare T_Brushed = texture {
  pigment {
    average pigment_map {
      [1 bozo scale <90, 0.35, 0.35> color_map { [0 rgb 0.30] [1 rgb 0.38] }]
      [1 granite scale <40, 3, 3> color_map { [0 rgb 0.31] [1 rgb 0.36] }]
    }
  }
  normal { average normal_map {
      [1 bumps 0.22 scale <70, 0.12, 0.12>]
      [0.4 bumps 0.15 scale <9, 0.05, 0.05>]
  } }
  finish {
    ambient 0.03 diffuse 0.66 brilliance 2.2
    specular 0.45 roughness 0.035 metallic 0.7
    reflection { 0.10, 0.16 metallic }
  }
}

#declare F_Chrome = finish {
  ambient 0 diffuse 0.04 brilliance 4
  specular 0.9 roughness 0.0015 metallic 1
  reflection { 0.72, 0.9 metallic }
}
#declare T_Chrome = texture { pigment { rgb <0.80, 0.81, 0.83> } finish { F_Chrome } }
#declare T_Steel = texture {
  pigment { rgb <0.62, 0.62, 0.62> }
  normal { granite 0.05 scale 0.3 }
  finish { ambient 0.02 diffuse 0.25 specular 0.6 roughness 0.01 metallic 1 reflection { 0.35, 0.5 metallic } }
}
#declare T_Bakelite = texture {
  pigment { rgb <0.018, 0.016, 0.015> }
  normal { granite 0.04 scale 0.8 }
  finish { ambient 0.02 diffuse 0.55 specular 0.7 roughness 0.006 reflection { 0.05, 0.12 fresnel } }
}
#declare T_BlackEnamel = texture {
  pigment { rgb 0.022 }
  normal { average normal_map { [1 wrinkles 0.35 scale 0.7] [0.5 bumps 0.2 scale 9] } }
  finish { ambient 0.03 diffuse 0.6 specular 0.35 roughness 0.02 reflection { 0.02, 0.06 } }
}
#declare T_DialWhite = texture {
  pigment { rgb <0.66, 0.63, 0.55> }
  normal { bumps 0.05 scale 2 }
  finish { ambient 0.04 diffuse 0.78 specular 0.25 roughness 0.02 }
}
#declare T_DialGreen = texture {
  pigment { rgb <0.035, 0.13, 0.075> }
  normal { bumps 0.05 scale 2 }
  finish { ambient 0.04 diffuse 0.7 specular 0.3 roughness 0.02 }
}
#declare T_Cream = texture { pigment { rgb <0.86, 0.80, 0.64> } finish { ambient 0.04 diffuse 0.75 specular 0.3 roughness 0.02 } }
#declare T_Dark = texture { pigment { rgb 0.006 } finish { ambient 0 diffuse 0.3 } }
#declare T_Chassis = texture {
  pigment { rgb <0.11, 0.105, 0.10> }
  normal { bumps 0.2 scale 3 }
  finish { ambient 0 diffuse 0.7 specular 0.2 roughness 0.05 }
}

#macro Printed(Base)
  texture { Base }
  Overlay("surface.png", F_Ink)
#end

// ---------------------------------------------------------------- the box
#declare Box = union {
  difference {
    box { <0, -470, 0>, <760, -TopBarH, 60> }
    // pockets behind the grille and the jacks
    box { P(Grille[0] - 2, Grille[1] - 2, 0.01), P(Grille[2] + 2, Grille[3] + 2, -30) }
    texture { T_Hammertone }
    Overlay("surface.png", F_Ink)
  }
  // inside the box behind the grille: the chassis floor, dull steel, far enough down for the valve
  box { P(Grille[0] - 4, Grille[1] - 4, -29), P(Grille[2] + 4, Grille[3] + 4, -30) texture { T_Chassis } }
}

#macro Screw(X, Y, A, R)
  union {
    difference {
      intersection {
        sphere { 0, 1 scale <R, R, R * 0.42> }
        plane { z, 0 }
      }
      box { <-R * 1.2, -R * 0.13, -R>, <R * 1.2, R * 0.13, -R * 0.08> rotate z * A }
      box { <-R * 0.13, -R * 1.2, -R>, <R * 0.13, R * 1.2, -R * 0.08> rotate z * A }
      texture { T_Steel }
    }
    // dirt in the cross
    box { <-R * 0.95, -R * 0.12, -R * 0.1>, <R * 0.95, R * 0.12, 0> rotate z * A texture { pigment { rgb <0.05, 0.04, 0.03> } finish { diffuse 0.5 } } }
    box { <-R * 0.12, -R * 0.95, -R * 0.1>, <R * 0.12, R * 0.95, 0> rotate z * A texture { pigment { rgb <0.05, 0.04, 0.03> } finish { diffuse 0.5 } } }
    translate P(X, Y, 0)
  }
#end

#declare PlateT = 1.6;
#declare MainPlate = difference {
  object { RBox(P(Plate[0], Plate[3], PlateT), P(Plate[2], Plate[1], -1), 1.0) }
  box { P(Grille[0] - 2, Grille[3] + 2, 5), P(Grille[2] + 2, Grille[1] - 2, -5) }
  Printed(T_Brushed)
}
// screws sit on the plate
#declare PlateScrewsObj = union {
  #for (i, 0, 3) object { Screw(PlateScrews[i][0], PlateScrews[i][1], PlateScrews[i][2], 5.5) } #end
  translate <0, 0, -PlateT>
}

// nameplate: black enamel, raised polished border and letters
#declare NameT = 1.2;
#declare NameText = text { ttf "nameplate.ttf" "Orva DI" 1.6, 0 }
#declare TMin = min_extent(NameText);
#declare TMax = max_extent(NameText);
#declare NamePlateObj = union {
  object { RBox(P(NamePlate[0], NamePlate[3], NameT), P(NamePlate[2], NamePlate[1], -0.5), 2.0) texture { T_BlackEnamel } Overlay("surface.png", F_Ink) }
  difference {
    object { RBox(P(NamePlate[0] + 3, NamePlate[3] - 3, NameT + 0.7), P(NamePlate[2] - 3, NamePlate[1] + 3, NameT - 0.2), 0.5) }
    box { P(NamePlate[0] + 4.6, NamePlate[3] - 4.6, NameT + 1), P(NamePlate[2] - 4.6, NamePlate[1] + 4.6, NameT - 1) }
    texture { T_Chrome }
  }
  object {
    NameText
    translate <-(TMin.x + TMax.x) / 2, -(TMin.y + TMax.y) / 2, 0>
    scale <42, 42, 1>
    translate P((NamePlate[0] + NamePlate[2]) / 2, (NamePlate[1] + NamePlate[3]) / 2 - 1, NameT + 1.6)
    texture {
      pigment { rgb <0.80, 0.80, 0.79> }
      normal { bumps 0.15 scale <6, 0.1, 0.1> }
      finish { ambient 0.03 diffuse 0.75 brilliance 1.5 specular 0.7 roughness 0.006 metallic 0.6 reflection { 0.12, 0.3 metallic } }
    }
  }
}

// TUBE MOD plate: black enamel, horizontal grille with deep slats on its left half
#declare ModT = 1.4;
#declare NumSlots = floor((Grille[3] - Grille[1]) / GrillePitch);
#declare ModPlateObj = union {
  difference {
    object { RBox(P(ModPlate[0], ModPlate[3], ModT), P(ModPlate[2], ModPlate[1], -0.5), 1.5) }
    box { P(Grille[0], Grille[3], 3), P(Grille[2], Grille[1], -40) }
    texture { T_BlackEnamel }
    Overlay("surface.png", F_Ink)
  }
  // slats: rounded bars set into the opening, deep enough to show their edges
  #declare G0 = Grille[1] + (Grille[3] - Grille[1] - NumSlots * GrillePitch + GrillePitch - GrilleSlot) / 2;
  #for (i, 0, NumSlots)
    #declare Yc = G0 + i * GrillePitch - (GrillePitch - GrilleSlot) / 2 - GrilleSlot / 2 + GrillePitch / 2;
    #declare SH = (GrillePitch - GrilleSlot) / 2;
    object {
      RBox(<Grille[0] - 1, -SH, -ModT + 0.2>, <Grille[2] + 1, SH, 6>, 0.9)
      translate <0, -(G0 + i * GrillePitch), 0>
      texture { T_BlackEnamel finish { specular 0.5 roughness 0.015 } }
    }
  #end
  #for (i, 0, 3) object { Screw(ModScrews[i][0], ModScrews[i][1], ModScrews[i][2], 3.8) translate <0, 0, -ModT> } #end
  translate <0, 0, -PlateT>
}

// dials: thin discs with a bevelled edge
#macro Dial(C, Tex)
  union {
    cylinder { <0, 0, 0.2>, <0, 0, -0.9>, DialR - 0.6 }
    torus { DialR - 0.6, 0.6 rotate x * 90 translate <0, 0, -0.3> }
    cylinder { <0, 0, -0.9>, <0, 0, -0.3>, DialR }
    translate P(C.x, C.y, PlateT)
    texture { Tex }
    Overlay("surface.png", F_Ink)
  }
#end

// hex nut with washer and threaded bushing (the switch's pivot)
#declare NutAF = 12.5;         // across flats
// a plated steel nut: seen from straight above, its flat top ring and the six chamfered corners show
#declare T_Nickel = texture {
  pigment { rgb <0.70, 0.70, 0.69> }
  normal { granite 0.04 scale 0.4 }
  finish { ambient 0.02 diffuse 0.42 brilliance 1.6 specular 0.85 roughness 0.006 metallic 0.8 reflection { 0.28, 0.45 metallic } }
}
// a hex prism Hgt high standing on z = 0 (heights are -z), its top corners chamfered at 30 degrees
#macro HexNut(AF, Hgt)
  #local Ch = 0.22 * AF / 2;   // height of the chamfer at the corners
  intersection {
    #for (k, 0, 2) box { <-AF, -AF / 2, -Hgt>, <AF, AF / 2, 0> rotate z * (60 * k) } #end
    union {
      cone { <0, 0, -Hgt>, AF / 2 * 0.95, <0, 0, -Hgt + Ch * 1.6>, AF / 2 * 0.95 + Ch * 1.6 * 1.732 }
      cylinder { <0, 0, -Hgt + Ch * 1.6 - 0.01>, <0, 0, 0.01>, AF }
    }
  }
#end
#macro NutStack(C, Rot)
  union {
    difference {  // washer, darker and duller than the nut so the hexagon stands out
      cylinder { <0, 0, 0>, <0, 0, -0.7>, 8.9 }
      cylinder { <0, 0, 1>, <0, 0, -1>, 5 }
      texture { T_Steel finish { reflection { 0.15, 0.3 metallic } } }
    }
    difference {
      object { HexNut(NutAF, 3.4) translate <0, 0, -0.7> rotate z * Rot }
      cylinder { <0, 0, 1>, <0, 0, -6>, 4.3 }
      texture { T_Nickel }
    }
    difference {  // bushing with its thread
      cylinder { <0, 0, -0.5>, <0, 0, -6.2>, 4.2 }
      cylinder { <0, 0, 0>, <0, 0, -7>, 2.3 }
      texture { T_Chrome normal { gradient z 0.6 scale 0.7 } }
    }
    cylinder { <0, 0, -1>, <0, 0, -5.6>, 2.3 texture { T_Dark } }
    translate P(C.x, C.y, PlateT)
  }
#end

// the lamp: a domed chrome bezel round an amber jewel
#declare BezelW = (LampBezelR - LampGlassR) / 2;
#declare LampBezel = union {
  difference {
    torus { LampGlassR + BezelW, BezelW rotate x * 90 scale <1, 1, 1.25> }
    plane { -z, 0 }
    texture { T_Chrome normal { radial 0.25 frequency 90 rotate x * 90 } }
  }
  cylinder { <0, 0, -0.05>, <0, 0, 0>, LampGlassR + 0.5 texture { T_Dark } }
  translate P(Lamp.x, Lamp.y, PlateT)
}

#macro JewelGlass(Lit)
  intersection {
    sphere { 0, 1 scale <LampGlassR + 0.4, LampGlassR + 0.4, LampGlassR * 0.55> }
    plane { z, 0 }
    #if (Lit)
      texture {
        pigment { spherical color_map { [0 rgb <0.85, 0.22, 0.02>] [0.45 rgb <1.0, 0.48, 0.07>] [0.8 rgb <1.0, 0.78, 0.35>] [1 rgb <1.0, 0.95, 0.75>] }
                  poly_wave 1.3 scale <LampGlassR + 0.4, LampGlassR + 0.4, 1000> }
        finish { ambient 0 emission 1.0 diffuse 0.1 specular 0.8 roughness 0.002 }
      }
    #else
      texture {
        pigment { spherical color_map { [0 rgb <0.07, 0.015, 0.0>] [0.55 rgb <0.22, 0.06, 0.005>] [1 rgb <0.42, 0.15, 0.02>] }
                  scale <LampGlassR + 0.4, LampGlassR + 0.4, 1000> }
        normal { bumps 0.04 scale 2 }
        finish { ambient 0 diffuse 0.45 specular 1.0 roughness 0.0012 reflection { 0.04, 0.3 fresnel } }
      }
      interior { ior 1.5 }
    #end
    translate P(Lamp.x, Lamp.y, PlateT)
  }
#end

// jack socket: knurled chrome nut with a black insulated mouth
#macro Jack(X, Y)
  union {
    difference {
      cylinder { <0, 0, 0>, <0, 0, -1.0>, 14 }
      cylinder { <0, 0, 1>, <0, 0, -2>, 6 }
      texture { T_Steel }
    }
    difference {
      object { HexNut(19, 3.4) translate <0, 0, -1.0> rotate z * 12 }
      cylinder { <0, 0, 1>, <0, 0, -6>, 6.5 }
      texture { T_Chrome }
    }
    difference {
      cylinder { <0, 0, -1>, <0, 0, -5.4>, 6.4 }
      cylinder { <0, 0, 0>, <0, 0, -7>, 3.4 }
      texture { T_Chrome normal { gradient z 0.5 scale 0.8 } }
    }
    difference {
      cylinder { <0, 0, -0.5>, <0, 0, -4.8>, 3.45 }
      cylinder { <0, 0, 0>, <0, 0, -6>, 3.2 }
      texture { pigment { rgb 0.02 } finish { specular 0.4 roughness 0.02 } }
    }
    cylinder { <0, 0, 5>, <0, 0, -0.5>, 3.2 texture { T_Dark } }
    translate P(X, Y, 0)
  }
#end

// ---------------------------------------------------------------- moving parts
#declare KnobTopR = 19.0;
#declare KnobH = 13.0;
#macro Knob(C, Frame)
  #declare Ang = 225 + 270 * Frame / 63;     // clockwise from twelve o'clock
  union {
   union {
    // fluted body
    difference {
      union {
        cylinder { <0, 0, -2.8>, <0, 0, -KnobH + 1.8>, KnobTopR + 1.2 }
        torus { KnobTopR - 0.6, 1.8 rotate x * 90 translate <0, 0, -KnobH + 1.8> }
        cylinder { <0, 0, -KnobH + 1.8>, <0, 0, -KnobH>, KnobTopR - 0.6 }
      }
      #for (k, 0, 29)
        cylinder { <0, KnobTopR + 2.6, 0>, <0, KnobTopR + 2.6, -KnobH - 2>, 2.0 rotate z * (12 * k) }
      #end
    }
    // skirt
    union {
      cylinder { <0, 0, 0>, <0, 0, -2.4>, KnobR - 0.8 }
      torus { KnobR - 0.8, 0.8 rotate x * 90 translate <0, 0, -1.6> }
      cylinder { <0, 0, -0.8>, <0, 0, -2.4>, KnobR }
      cone { <0, 0, -2.4>, KnobR - 0.8, <0, 0, -3.4>, KnobTopR + 0.5 }
    }
    // the cap's gentle dome
    intersection {
      sphere { <0, 0, 40 - KnobH>, 40 }
      cylinder { <0, 0, -KnobH + 0.5>, <0, 0, -KnobH - 3>, KnobTopR - 0.6 }
    }
    texture { T_Bakelite }
   }
    // pointer line: engraved and filled with cream on the cap and down the skirt
    #declare Tip = KnobR - 1.2;
    union {
      box { <-0.85, 4.5, -KnobH - 2.4>, <0.85, KnobTopR - 1.5, -KnobH + 0.3> }
      box { <-0.85, KnobTopR + 0.4, -3.6>, <0.85, Tip, -1.6> }
      texture { T_Cream }
    }
    rotate z * -Ang
    translate P(C.x, C.y, PlateT + 0.9)
  }
#end

// toggle lever: Dir = -1 left, 0 towards the viewer, +1 right (horizontal travel) or up/down when Vertical
// The ball levers are long and thrown well over, so their position reads from across the room; their shaft
// is thick enough near the bushing to cast a shadow that starts at it. Polished nickel-chrome, which takes
// more of the key light than the mirror chrome of the bezel.
#declare BallTilt = 56;
#declare LeverLen = 18;         // pivot to the start of the ball
#declare BallR = 4.0;
#declare T_LeverChrome = texture {
  pigment { rgb <0.86, 0.86, 0.87> }
  finish { ambient 0 diffuse 0.45 brilliance 1.6 specular 1.0 roughness 0.003 metallic 1 reflection { 0.30, 0.65 metallic } }
}
#macro BallLever(C, Dir)
  union {
    sphere { <0, 0, 0>, 2.7 }
    cone { <0, 0, 0>, 2.4, <0, 0, -LeverLen>, 1.6 }
    sphere { <0, 0, -LeverLen - BallR * 0.8>, BallR }
    texture { T_LeverChrome }
    rotate y * (-Dir * BallTilt)
    translate P(C.x, C.y, PlateT + 6.0)
  }
#end
// the MOD bat: a long glossy black handle on a chrome shank, thrown far enough that its end sits level with
// the word it selects; its top catches the key light in a long highlight, so it reads on the black plate
#declare BatTilt = 58;
#declare T_BatBlack = texture {
  pigment { rgb <0.038, 0.036, 0.034> }
  normal { granite 0.03 scale 0.8 }
  finish { ambient 0.02 diffuse 0.65 specular 1.35 roughness 0.026 reflection { 0.12, 0.5 fresnel } }
}
#macro BatLever(C, Dir)
  union {
    // chrome pivot, shank and collar
    union {
      sphere { <0, 0, 0>, 2.2 }
      cone { <0, 0, 0>, 1.8, <0, 0, -8>, 1.5 }
      cylinder { <0, 0, -7.2>, <0, 0, -8.4>, 2.2 }
      texture { T_LeverChrome }
    }
    // the bat: a flattened, swelling black handle with a rounded end
    intersection {
      sphere { <0, 0, 0>, 1 scale <3.4, 2.8, 10.5> translate <0, 0, -16.5> }
      plane { z, -8.2 }
      texture { T_BatBlack }
    }
    rotate x * (Dir * BatTilt)
    translate P(C.x, C.y, PlateT + 6.0)
  }
#end
// a small white card low at seven o'clock, as a photographer props beside a black lever: it lays a sheen
// down the length of the bat when it is thrown up, where the key light only catches its end; it lights the
// bat alone, so the plate and every other part stay as the key and fill make them
#declare BatCard = 0.35;
#macro LitBatLever(C, Dir)
  light_group {
    light_source { P(C.x, C.y, PlateT + 6.0) + vnormalize(<-0.25, -0.9, -0.44>) * 800 color rgb BatCard }
    object { BatLever(C, Dir) }
    global_lights on
  }
#end

// ---------------------------------------------------------------- the valve behind the grille
// A small double triode lies on its side under the grille, its axis along the slots and under one of them.
// The upper section faces the camera: two dark plates with their flanges, and between them the cathode and
// the grid's side rods. Its glass is clear, silvered by the getter at the tip; a black socket holds its base.
// With Heater = 1 the cathodes glow and light the plates, the glass and the chassis floor around the valve.
#declare ValveC = <(Grille[0] + Grille[2]) / 2, ValveY>;
#declare ValveDepth = 15;     // axis below the box's top surface
#declare ValveR = 9.5;        // glass
#declare ValveLen = 52;
#declare CathodeZ = -3.4;     // upper section's cathode, above the axis
#declare HeaterColour = <1.0, 0.30, 0.05>;
#declare HazeStrength = 0.30;  // emission per unit of path through the haze at its densest

#declare T_Glass = texture {
  pigment { rgbf <0.96, 0.97, 1.0, 0.94> }
  finish { ambient 0 diffuse 0.02 specular 0.9 roughness 0.0015 reflection { 0.05, 0.6 fresnel } conserve_energy }
}
#declare T_Silvered = texture { pigment { rgb <0.55, 0.55, 0.57> } finish { ambient 0 diffuse 0.15 specular 0.6 roughness 0.01 reflection { 0.55 } } }
#declare T_Plate = texture {
  pigment { rgb <0.17, 0.17, 0.18> }
  normal { bumps 0.35 scale 0.35 }
  finish { ambient 0 diffuse 0.65 specular 0.12 roughness 0.06 metallic 0.4 }
}
#declare T_Mica = texture { pigment { rgbf <0.78, 0.74, 0.64, 0.45> } finish { ambient 0 diffuse 0.55 specular 0.3 roughness 0.02 } }
#declare T_GridRod = texture { pigment { rgb <0.55, 0.32, 0.18> } finish { ambient 0 diffuse 0.5 specular 0.5 roughness 0.01 metallic 0.6 } }
#declare T_Cathode = texture {
  #if (Heater)
    pigment { rgb HeaterColour }
    finish { ambient 0 diffuse 0 emission 1.7 }
  #else
    pigment { rgb <0.42, 0.41, 0.40> }
    finish { ambient 0 diffuse 0.5 }
  #end
}

#macro Section(Zc, Flip)
  union {
    // the plates: facing each other across the cathode, each with a flange towards the camera (or the floor)
    #for (side, -1, 1, 2)
      box { <-10, side * 2.2, Zc - 3.2>, <10, side * 2.55, Zc + 3.2> }
      box { <-10, side * 2.2, Zc - Flip * 3.2>, <10, side * 4.6, Zc - Flip * 2.75> }
      box { <-10, side * 4.3, Zc - Flip * 3.2>, <10, side * 4.6, Zc - Flip * 1.2> }
    #end
    texture { T_Plate }
  }
  union {
    cylinder { <-1, 1.05, Zc>, <1, 1.05, Zc>, 0.22 scale <11.5, 1, 1> }
    cylinder { <-1, -1.05, Zc>, <1, -1.05, Zc>, 0.22 scale <11.5, 1, 1> }
    texture { T_GridRod }
  }
  cylinder { <-10.6, 0, Zc>, <10.6, 0, Zc>, 0.62 texture { T_Cathode } }
#end

#declare Valve = union {
  // glass: a shell, rounded at the tip, with the getter's silver flash on the inside of the tip
  #declare GlassOuter = union {
    cylinder { <-ValveLen / 2, 0, 0>, <ValveLen / 2 - ValveR, 0, 0>, ValveR }
    sphere { <ValveLen / 2 - ValveR, 0, 0>, ValveR }
  }
  #declare GlassInner = union {
    cylinder { <-ValveLen / 2 - 1, 0, 0>, <ValveLen / 2 - ValveR, 0, 0>, ValveR - 0.6 }
    sphere { <ValveLen / 2 - ValveR, 0, 0>, ValveR - 0.6 }
  }
  difference {
    object { GlassOuter }
    object { GlassInner }
    plane { x, ValveLen / 2 - ValveR + 2.5 inverse }
    texture { T_Glass } interior { ior 1.5 }
  }
  difference {
    object { GlassOuter }
    object { GlassInner }
    plane { x, ValveLen / 2 - ValveR + 2.5 }
    texture { T_Silvered }
  }
  sphere { <ValveLen / 2 + 0.4, 0, 0>, 1.3 texture { T_Glass } interior { ior 1.5 } }   // the sealed exhaust tip
  // electrodes: the upper section towards the camera, the lower one towards the floor
  Section(CathodeZ, 1)
  Section(-CathodeZ + 0.4, -1)
  // micas holding the electrodes at both ends
  #for (mx, -1, 1, 2)
    intersection {
      box { <mx * 11.2 - 0.15, -9, -9>, <mx * 11.2 + 0.15, 9, 9> }
      cylinder { <-20, 0, 0>, <20, 0, 0>, ValveR - 0.7 }
      texture { T_Mica }
    }
  #end
  // the getter ring near the tip
  torus { 3.2, 0.5 rotate z * 90 translate <ValveLen / 2 - ValveR - 1.5, 0, 0> texture { T_Silvered } }
  // base and socket
  cylinder { <-ValveLen / 2 - 0.5, 0, 0>, <-ValveLen / 2 + 2, 0, 0>, ValveR - 0.3 texture { T_Silvered } }
  cylinder { <-ValveLen / 2 - 7, 0, 0>, <-ValveLen / 2 - 0.5, 0, 0>, ValveR + 2.5 texture { T_BlackEnamel } }
  #if (Heater)
    // the cathodes light what is round them: plates, micas and, through the glass, the chassis floor
    #for (lx, -1, 1, 2)
      light_source { <lx * 5.5, 0, CathodeZ> color rgb HeaterColour * 3.0 fade_distance 14 fade_power 2 }
      light_source { <lx * 5.5, 0, -CathodeZ + 0.4> color rgb HeaterColour * 3.0 fade_distance 14 fade_power 2 }
    #end
    // the glow as the chassis floor round the valve sees it: the whole hot envelope, so no plate shades it
    light_source { <0, 0, 0> color rgb HeaterColour * 5.0 fade_distance 16 fade_power 2 shadowless }
    // and the warm haze inside the envelope: the glow caught and scattered by the glass, brightest round the
    // electrodes and fading towards the ends
    union {     // just inside the glass: a surface shared with the glass would hide the haze
      cylinder { <-ValveLen / 2 + 2.2, 0, 0>, <ValveLen / 2 - ValveR, 0, 0>, ValveR - 0.8 }
      sphere { <ValveLen / 2 - ValveR, 0, 0>, ValveR - 0.8 }
      hollow
      pigment { rgbt 1 }
      interior {
        media {
          emission HeaterColour * HazeStrength
          density { spherical poly_wave 1.6 scale <ValveLen * 0.42, ValveR * 1.2, ValveR * 1.2> }
        }
      }
    }
  #end
  translate <ValveC.x, -ValveC.y, ValveDepth>
}

// ---------------------------------------------------------------- assemble
#if (MaskOnly = 0)
  object { Box }
  object { MainPlate }
  object { PlateScrewsObj }
  object { NamePlateObj translate <0, 0, -PlateT> }
  object { ModPlateObj }
  object { Valve }
  Dial(DriveDial, T_DialWhite)
  Dial(OutputDial, T_DialGreen)
  NutStack(SourceNut, 8)
  NutStack(LoadNut, 23)
  NutStack(ModNut, 41)
  object { LampBezel }
  #for (i, 0, 1) Jack(Jacks[i][0], Jacks[i][1]) #end
#end

#switch (Part)
  #case (1) Knob(DriveDial, Frame) #break
  #case (2) Knob(OutputDial, Frame) #break
  #case (3) BallLever(SourceNut, (Frame = 0 ? -1 : 1)) #break
  #case (4) BallLever(LoadNut, Frame - 1) #break
  #case (5) LitBatLever(ModNut, (Frame = 0 ? -1 : 1)) #break
  #case (6) JewelGlass(Frame) #break
#end
